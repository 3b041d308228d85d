/*
 * Tests the clinic settings rules: the field validators, ClinicSettingsUpdate::normalized(), and
 * ClinicSettingsRepository::updateSettings(opened, edited, uid) against a Firestore kept in a file
 * in a temporary folder. The fixture seeds clinic c1 with members of each role and active state,
 * plus their user documents. stored() rebuilds the update that a form opened now would hold. A
 * save is refused for invalid input, for a member without rights, for a change to a connected
 * WhatsApp number, or for a setting changed both here and in the store. Otherwise only the
 * settings that differ from the opened form are written, and every refusal is checked to leave the
 * clinic unchanged.
 */
#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"
#include "repositories/clinic_settings_repository.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include "support/await.h"
#include <QTemporaryDir>

using platform::DocumentSnapshot;
using platform::Firestore;
using platform::Value;
using platform::ValueMap;

using namespace std::chrono_literals;

namespace {

using Validator = std::optional<QString> (*)(const std::optional<QString>&);

struct ValidatorCase {
    std::optional<QString> input;
    std::optional<QString> expected;
};

void checkValidator(const char* name, Validator validator, const std::vector<ValidatorCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(validator(c.input), c.expected) << name << "(" << c.input.value_or("<none>").toStdString() << ")";
}

// One message covers every unacceptable Arabic name: a missing name, one with Latin letters or
// ASCII digits, and one that is too long.
const QString kArabicMessage = QStringLiteral("أدخل اسم العيادة بالعربي (حتى 120 حرفًا).");

// Valid values for every setting. Its WhatsApp number differs from the seeded one, which the
// WhatsApp lock tests rely on.
ClinicSettingsUpdate validUpdate()
{
    ClinicSettingsUpdate u;
    u.name = "Olvex Clinic";
    u.nameAr = "عيادة أولفكس";
    u.communicationTone = "warm";
    u.communicationLanguage = "ar";
    u.phone = "06 555 1234";
    u.whatsappUsesClinicPhone = false;
    u.whatsappNumber = "+962 79 123 4567";
    u.timezone = "Asia/Amman";
    u.googleReviewUrl = "https://g.page/r/abc/review";
    u.followUpTimeLocal = "16:00";
    return u;
}

class ClinicSettingsTest : public ::testing::Test {
protected:
    // Loads the time zone data once for the suite, before any test reads or validates a zone.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test gets its own store file in a fresh temporary folder. The repository is
        // emplaced only after that, because it takes the open store.
        m_store = Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"));
        m_repo.emplace("c1", m_store);
        // The seeded clinic has no Arabic name, tone, language, zone, follow-up time or working
        // hours, and later tests depend on that.
        put("clinics/c1", {{"name", "Old name"},
                           {"phone", "06 111 2222"},
                           {"whatsappNumber", "00962 79 000 0000"},
                           {"whatsappNumberNormalized", "962790000000"},
                           {"whatsappUsesClinicPhone", false},
                           {"googleReviewUrl", "https://g.page/r/old"},
                           {"active", true},
                           {"clinicType", "dental"}});
        // The members cover each side of the rights rule. The active owner and admin may save.
        // Staff, a doctor, an inactive admin and an owner without the active flag may not.
        put("clinics/c1/members/boss", {{"role", "owner"}, {"active", true}});
        put("clinics/c1/members/admin", {{"role", "admin"}, {"active", true}});
        put("clinics/c1/members/sam", {{"role", "staff"}, {"active", true}});
        put("clinics/c1/members/doc", {{"role", "doctor"}, {"active", true}});
        put("clinics/c1/members/former", {{"role", "admin"}, {"active", false}});
        put("clinics/c1/members/unflagged", {{"role", "owner"}});
        for (const char* uid : {"boss", "admin", "sam", "doc", "former", "unflagged"})
            put(QStringLiteral("users/") + QLatin1String(uid), {{"defaultClinicId", "c1"}, {"active", true}});
    }

    // put replaces the whole document, while merge updates only the given keys. Tests use merge to
    // act as another desk writing between the opening of a form and its save.
    void put(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).set(data), 60s); }
    void merge(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).update(data), 60s); }
    ValueMap clinic() { return olvex_test::await(m_store.doc("clinics/c1").get(), 60s).dataOrEmpty(); }
    // The settings as a form opened now would start from them.
    ClinicSettingsUpdate stored()
    {
        const DocumentSnapshot snapshot = olvex_test::await(m_store.doc("clinics/c1").get(), 60s);
        // With no clinic, the form starts from a default update.
        return snapshot.data() ? ClinicSettingsUpdate::fromClinic(Clinic::fromFirestore(*snapshot.data()))
                               : ClinicSettingsUpdate{};
    }
    // A save from a form opened just now.
    void save(const ClinicSettingsUpdate& u, const QString& uid = "boss")
    {
        // The form counts as opened just now, so only the edits in u differ from it.
        olvex_test::await(m_repo->updateSettings(stored(), u, uid), 60s);
    }

    // Runs the save, expecting the error E with the message; the clinic must be unchanged.
    template <class E>
    void expectRefused(const ClinicSettingsUpdate& u, const QString& uid, const QString& message)
    {
        const ValueMap before = clinic();
        auto task = m_repo->updateSettings(stored(), u, uid);
        // Only E is caught, so any other exception escapes and fails the test. The final check
        // shows that a refusal writes nothing.
        try {
            olvex_test::await(std::move(task), 60s);
            ADD_FAILURE() << "saved: " << message.toStdString();
        } catch (const E& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), message);
        }
        EXPECT_EQ(clinic(), before);
    }

    QTemporaryDir m_dir;
    Firestore m_store;
    std::optional<ClinicSettingsRepository> m_repo;
};

} // namespace

TEST(ClinicValidators, ClinicName)
{
    // Names are trimmed before they are counted. 120 letters with a blank on each side pass, 121
    // fail, and blanks alone count as missing.
    checkValidator("validateClinicName", validateClinicName,
                   {{std::nullopt, "Clinic name is required."},
                    {"", "Clinic name is required."},
                    {"   ", "Clinic name is required."},
                    {"A", std::nullopt},
                    {QString(120, 'a'), std::nullopt},
                    {" " + QString(120, 'a') + " ", std::nullopt},
                    {QString(121, 'a'), "Use 120 characters or fewer."}});
}

TEST(ClinicValidators, ArabicName)
{
    // Arabic letters, blanks and Arabic-Indic digits pass. Any Latin letter or ASCII digit fails.
    // 120 Arabic letters pass and 121 fail.
    checkValidator("validateArabicName", validateArabicName,
                   {{std::nullopt, kArabicMessage},
                    {"", kArabicMessage},
                    {"عيادة", std::nullopt},
                    {"  عيادة النور ٢  ", std::nullopt},
                    {"عيادة Clinic", kArabicMessage},
                    {"Clinic", kArabicMessage},
                    {"123", kArabicMessage},
                    {QString(120, QChar(0x0639)), std::nullopt},
                    {QString(121, QChar(0x0639)), kArabicMessage}});
}

TEST(ClinicValidators, ClinicPhone)
{
    // The twelve-character text repeated three times and cut to 33 ends in a digit. So the trimmed
    // length is 33, one over the limit, while every character is allowed.
    const QString digitsAndBlanks = QString("06 555 1234 ").repeated(3).left(33);
    ASSERT_EQ(digitsAndBlanks.trimmed().size(), 33);
    // An absent or blank phone is allowed. Seven digits pass and six fail. Letters, or
    // Arabic-Indic digits, give the symbol message instead.
    checkValidator("validateClinicPhone", validateClinicPhone,
                   {{std::nullopt, std::nullopt},
                    {"  ", std::nullopt},
                    {"06 5123 456", std::nullopt},
                    {"+(962) 6-555-1234", std::nullopt},
                    {"065 1234", std::nullopt},
                    {"065 123", "Enter a valid clinic phone number."},
                    {"12345", "Enter a valid clinic phone number."},
                    {"06 555 1234 ext. 3", "Use digits and standard phone symbols only."},
                    {QString::fromUtf8("٠٦٥٥٥١٢٣٤"), "Use digits and standard phone symbols only."},
                    {digitsAndBlanks, "Use 32 characters or fewer."}});
}

TEST(ClinicValidators, WhatsappNumber)
{
    // 8 to 15 digits pass. 0791234567 and 000962791234567 are refused although their digit counts,
    // 10 and 15, are in that range.
    checkValidator("validateClinicWhatsappNumber", validateClinicWhatsappNumber,
                   {{std::nullopt, std::nullopt},
                    {"", std::nullopt},
                    {"0791234567", "Include the country code (8 to 15 digits)."},
                    {"00962 79 123 4567", std::nullopt},
                    {"+962 79 123 4567", std::nullopt},
                    {"1234567", "Include the country code (8 to 15 digits)."},
                    {"12345678", std::nullopt},
                    {"+1234567890123456", "Include the country code (8 to 15 digits)."},
                    {"000962791234567", "Include the country code (8 to 15 digits)."},
                    {"wa.me/962791234567", "Use digits and standard phone symbols only."}});
    // Normalizing drops every non-digit and a leading 00, so 00962 (79) 123-4567 becomes
    // 962791234567. A single leading 0 stays, and an empty text stays empty.
    EXPECT_EQ(normalizeWhatsappNumber("00962 (79) 123-4567"), "962791234567");
    EXPECT_EQ(normalizeWhatsappNumber("+962 79"), "96279");
    EXPECT_EQ(normalizeWhatsappNumber("0 79"), "079");
    EXPECT_EQ(normalizeWhatsappNumber(""), "");
}

TEST(ClinicValidators, Timezone)
{
    // The name is trimmed and must be a zone the database supports. A fixed offset such as
    // UTC+03:00 is refused.
    checkValidator("validateClinicTimezone", validateClinicTimezone,
                   {{std::nullopt, "Timezone is required."},
                    {" ", "Timezone is required."},
                    {"Asia/Amman", std::nullopt},
                    {" Europe/Berlin ", std::nullopt},
                    {"UTC+03:00", "Choose a supported timezone."},
                    {"Mars/Olympus", "Choose a supported timezone."}});
}

TEST(ClinicValidators, GoogleReviewUrl)
{
    const QString complete = "Enter a complete https Google review URL.";
    const QString google = "Use a Google Maps or Google review link.";
    // Only https passes, and the scheme and host match in any letter case. Accepted hosts include
    // g.page, maps.app.goo.gl, google.com and its www and search subdomains. goo.gl and look-alike
    // hosts get the Google message, while non-https inputs get the complete-URL message.
    checkValidator("validateGoogleReviewUrl", validateGoogleReviewUrl,
                   {{std::nullopt, std::nullopt},
                    {"", std::nullopt},
                    {"https://g.page/r/abc/review", std::nullopt},
                    {"https://maps.app.goo.gl/xyz", std::nullopt},
                    {"https://google.com/maps", std::nullopt},
                    {"https://www.google.com/maps/place/x", std::nullopt},
                    {"https://search.google.com/local/writereview?placeid=1", std::nullopt},
                    {"HTTPS://G.PAGE/r/abc", std::nullopt},
                    {"http://g.page/r/abc", complete},
                    {"g.page/r/abc", complete},
                    {"https://", complete},
                    {"not a link", complete},
                    {"mailto:review@google.com", complete},
                    {"https://example.com/review", google},
                    {"https://notgoogle.com/x", google},
                    {"https://google.com.example.io/x", google},
                    {"https://goo.gl/abc", google}});
}

TEST(ClinicValidators, FollowUpTime)
{
    // The text must be exactly two-digit hours and minutes after trimming. Format errors come
    // first: a one-digit hour, seconds, Arabic-Indic digits, or an empty or absent text. Then a
    // range check refuses 24:00 and 23:60.
    checkValidator("validateFollowUpTime", validateFollowUpTime,
                   {{"16:00", std::nullopt},
                    {" 08:30 ", std::nullopt},
                    {"9:00", "Use 24-hour time in HH:mm format."},
                    {"", "Use 24-hour time in HH:mm format."},
                    {std::nullopt, "Use 24-hour time in HH:mm format."},
                    {"16:00:00", "Use 24-hour time in HH:mm format."},
                    {"24:00", "Enter a valid follow-up time."},
                    {"23:60", "Enter a valid follow-up time."},
                    {QString::fromUtf8("\u0661\u0666:\u0660\u0660"), "Use 24-hour time in HH:mm format."}});
}

TEST(ClinicSettingsUpdate, NormalizesTexts)
{
    ClinicSettingsUpdate u = validUpdate();
    u.name = "  North  ";
    u.nameAr = " عيادة ";
    u.timezone = " Asia/Amman ";
    u.followUpTimeLocal = " 16:00 ";
    u.phone = "  ";
    u.googleReviewUrl = " https://g.page/x ";
    u.whatsappNumber = " +962 79 ";
    // normalized() trims every text and turns a blank optional into nullopt.
    const ClinicSettingsUpdate n = u.normalized();
    EXPECT_EQ(n.name, "North");
    EXPECT_EQ(n.nameAr, "عيادة");
    EXPECT_EQ(n.timezone, "Asia/Amman");
    EXPECT_EQ(n.followUpTimeLocal, "16:00");
    EXPECT_EQ(n.phone, std::nullopt);
    EXPECT_EQ(n.googleReviewUrl, QStringLiteral("https://g.page/x"));
    EXPECT_EQ(n.whatsappNumber, QStringLiteral("+962 79"));

    u.whatsappUsesClinicPhone = true;
    u.phone = " 06 555 1234 ";
    // When WhatsApp uses the clinic phone, the trimmed phone replaces the WhatsApp number.
    EXPECT_EQ(u.normalized().whatsappNumber, QStringLiteral("06 555 1234"));
}

TEST(ClinicSettingsRepository, ConstructorRefusesInvalidIds)
{
    // An empty id, a blank id and any id containing a slash are refused before the store is used,
    // so a default Firestore is enough here.
    for (const char* id : {"", "  ", "a/b", "/"}) {
        try {
            ClinicSettingsRepository repo(id, Firestore());
            ADD_FAILURE() << id;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A valid clinicId is required"));
        }
    }
}

TEST_F(ClinicSettingsTest, SavesEverySettingInOneUpdate)
{
    // Every setting differs from the stored one.
    merge("clinics/c1", {{"nameAr", "قديم"},
                         {"communicationTone", "formal"},
                         {"communicationLanguage", "en"},
                         {"timezone", "Asia/Dubai"},
                         {"followUpTimeLocal", "09:00"}});
    // After the merge above, every stored setting differs from validUpdate, so none is skipped as
    // unchanged.
    ClinicSettingsUpdate u = validUpdate();
    // A closing time earlier than the opening time, 20:00 to 02:00, is accepted.
    u.workingHours.days[5] = ClinicDayHours{true, false, "20:00", "02:00"};
    save(u);
    const ValueMap c = clinic();
    EXPECT_EQ(c.value("name"), Value("Olvex Clinic"));
    EXPECT_EQ(c.value("nameAr"), Value("عيادة أولفكس"));
    EXPECT_EQ(c.value("communicationTone"), Value("warm"));
    EXPECT_EQ(c.value("communicationLanguage"), Value("ar"));
    EXPECT_EQ(c.value("phone"), Value("06 555 1234"));
    EXPECT_EQ(c.value("whatsappUsesClinicPhone"), Value(false));
    EXPECT_EQ(c.value("whatsappNumber"), Value("+962 79 123 4567"));
    EXPECT_EQ(c.value("whatsappNumberNormalized"), Value("962791234567"));
    EXPECT_EQ(c.value("timezone"), Value("Asia/Amman"));
    EXPECT_EQ(c.value("googleReviewUrl"), Value("https://g.page/r/abc/review"));
    EXPECT_EQ(c.value("followUpTimeLocal"), Value("16:00"));
    EXPECT_EQ(c.value("workingHours"), Value(u.workingHours.toFirestore()));
    EXPECT_TRUE(c.value("updatedAt").isTimestamp());
    // Keys the save does not own stay.
    EXPECT_EQ(c.value("clinicType"), Value("dental"));
    EXPECT_EQ(c.value("active"), Value(true));
    EXPECT_EQ(Clinic::fromFirestore(c).workingHours, u.workingHours);
}

TEST_F(ClinicSettingsTest, AbsentOptionalSettingsAreDeleted)
{
    ClinicSettingsUpdate u = validUpdate();
    // A blank phone, a reset WhatsApp number and an empty review link each delete their key, and
    // the normalized WhatsApp key goes too. An admin may save.
    u.phone = "   ";
    u.whatsappNumber.reset();
    u.googleReviewUrl = "";
    save(u, "admin");
    const ValueMap c = clinic();
    for (const char* key : {"phone", "whatsappNumber", "whatsappNumberNormalized", "googleReviewUrl"})
        EXPECT_FALSE(c.contains(key)) << key;
    EXPECT_EQ(c.value("name"), Value("Olvex Clinic"));
}

TEST_F(ClinicSettingsTest, SharedPhoneIsSavedAsTheWhatsappNumber)
{
    ClinicSettingsUpdate u = validUpdate();
    u.whatsappUsesClinicPhone = true;
    u.phone = " 00962 6 555 1234 ";
    // When sharing, the separate WhatsApp number is ignored. The trimmed phone is stored in both
    // keys and normalized to 96265551234.
    u.whatsappNumber = "+1 555 000 0000";
    save(u);
    const ValueMap c = clinic();
    EXPECT_EQ(c.value("phone"), Value("00962 6 555 1234"));
    EXPECT_EQ(c.value("whatsappNumber"), Value("00962 6 555 1234"));
    EXPECT_EQ(c.value("whatsappNumberNormalized"), Value("96265551234"));
    EXPECT_EQ(c.value("whatsappUsesClinicPhone"), Value(true));
}

TEST_F(ClinicSettingsTest, ValidationFailsBeforeAnyWrite)
{
    struct Case {
        const char* name;
        std::function<void(ClinicSettingsUpdate&)> change;
        QString message;
    };
    // Where two fields are wrong, the first refusal wins. The name is checked before the tone, and
    // the tone before the Arabic name. Tone matching is case-sensitive, so Warm is refused.
    const Case cases[] = {
        {"friendly tone", [](ClinicSettingsUpdate& u) { u.communicationTone = "friendly"; },
         "Choose valid clinic communication settings."},
        {"french", [](ClinicSettingsUpdate& u) { u.communicationLanguage = "fr"; },
         "Choose valid clinic communication settings."},
        {"empty name wins over the tone",
         [](ClinicSettingsUpdate& u) {
             u.name = " ";
             u.communicationTone = "friendly";
         },
         "Clinic name is required."},
        {"tone wins over the Arabic name",
         [](ClinicSettingsUpdate& u) {
             u.communicationTone = "Warm";
             u.nameAr = "";
         },
         "Choose valid clinic communication settings."},
        {"Arabic name", [](ClinicSettingsUpdate& u) { u.nameAr = "Clinic"; }, kArabicMessage},
        {"phone", [](ClinicSettingsUpdate& u) { u.phone = "12345"; }, "Enter a valid clinic phone number."},
        {"WhatsApp number", [](ClinicSettingsUpdate& u) { u.whatsappNumber = "0791234567"; },
         "Include the country code (8 to 15 digits)."},
        {"shared phone checked as WhatsApp number",
         [](ClinicSettingsUpdate& u) {
             u.whatsappUsesClinicPhone = true;
             u.phone = "06 555 1234";
         },
         "Include the country code (8 to 15 digits)."},
        {"zone", [](ClinicSettingsUpdate& u) { u.timezone = "UTC+03:00"; }, "Choose a supported timezone."},
        {"review link", [](ClinicSettingsUpdate& u) { u.googleReviewUrl = "http://g.page/x"; },
         "Enter a complete https Google review URL."},
        {"follow-up time", [](ClinicSettingsUpdate& u) { u.followUpTimeLocal = "24:00"; },
         "Enter a valid follow-up time."},
        {"working hours", [](ClinicSettingsUpdate& u) { u.workingHours.days.remove(7); },
         "Configure all seven weekdays."},
        {"working hours last",
         [](ClinicSettingsUpdate& u) {
             u.workingHours.days[1].open = "9";
             u.followUpTimeLocal = "9:00";
         },
         "Use 24-hour time in HH:mm format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicSettingsUpdate u = validUpdate();
        c.change(u);
        // Each case starts from a valid update and must leave the clinic unchanged.
        expectRefused<ArgumentError>(u, "boss", c.message);
    }
}

TEST_F(ClinicSettingsTest, OnlyActiveOwnersAndAdminsMaySave)
{
    // A refusal on rights comes as a database error whose text starts with the permission-denied
    // code. stranger has no member document at all.
    const QString refused = QStringLiteral("[permission-denied] ") + clinicAccessDeniedMessage();
    for (const char* uid : {"sam", "doc", "former", "unflagged", "stranger"}) {
        SCOPED_TRACE(uid);
        expectRefused<platform::DatabaseException>(validUpdate(), uid, refused);
    }
    // A blank uid, or one containing a slash, is an argument error instead.
    expectRefused<ArgumentError>(validUpdate(), " ", "A valid actingUid is required");
    expectRefused<ArgumentError>(validUpdate(), "boss/x", "A valid actingUid is required");

    save(validUpdate(), "admin");
    EXPECT_EQ(clinic().value("name"), Value("Olvex Clinic"));
}

// Nobody has access to a clinic that does not exist: the save is refused and
// creates nothing.
TEST_F(ClinicSettingsTest, MissingClinic)
{
    // The form is read before the clinic is removed, so the save starts from a real opened state.
    const ClinicSettingsUpdate opened = stored();
    olvex_test::await(m_store.doc("clinics/c1").remove(), 60s);
    auto task = m_repo->updateSettings(opened, validUpdate(), "boss");
    try {
        olvex_test::await(std::move(task), 60s);
        ADD_FAILURE() << "saved";
    } catch (const platform::DatabaseException& e) {
        // The check below shows that the refused save created no document.
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
    EXPECT_FALSE(olvex_test::await(m_store.doc("clinics/c1").get(), 60s).exists());
}

TEST_F(ClinicSettingsTest, ConnectedWhatsappKeepsItsNumber)
{
    const QString disconnect = "Disconnect WhatsApp from the admin panel before changing its number.";
    // A non-empty whatsappInstance marks WhatsApp as connected.
    merge("clinics/c1", {{"whatsappInstance", "instance-7"}});

    ClinicSettingsUpdate sameNumber = validUpdate();
    sameNumber.name = "New name";
    sameNumber.whatsappNumber = "00962 79 000 0000";
    // Keeping the seeded number lets the other settings change.
    save(sameNumber);
    ValueMap c = clinic();
    EXPECT_EQ(c.value("name"), Value("New name"));
    EXPECT_EQ(c.value("whatsappNumber"), Value("00962 79 000 0000"));
    EXPECT_EQ(c.value("whatsappNumberNormalized"), Value("962790000000"));
    EXPECT_EQ(c.value("whatsappUsesClinicPhone"), Value(false));

    // The same digits written another way are the same number; the stored
    // WhatsApp keys are left as they are.
    ClinicSettingsUpdate sameDigits = validUpdate();
    sameDigits.whatsappNumber = "+962 79 000 0000";
    save(sameDigits);
    c = clinic();
    EXPECT_EQ(c.value("whatsappNumber"), Value("00962 79 000 0000"));
    // The name going back to the valid value shows that the rest of the save still ran.
    EXPECT_EQ(c.value("name"), Value("Olvex Clinic"));

    ClinicSettingsUpdate otherNumber = validUpdate();
    // validUpdate's own number differs from the seeded one, so this save is refused with a
    // StateError.
    expectRefused<StateError>(otherNumber, "boss", disconnect);

    ClinicSettingsUpdate sharing = validUpdate();
    sharing.whatsappUsesClinicPhone = true;
    sharing.phone = "+962 79 000 0000";
    // Switching to the shared phone is refused even though that phone has the same digits as the
    // connected number.
    expectRefused<StateError>(sharing, "boss", disconnect);

    ClinicSettingsUpdate removed = validUpdate();
    removed.whatsappNumber.reset();
    // Removing the number is refused too.
    expectRefused<StateError>(removed, "boss", disconnect);
}

TEST_F(ClinicSettingsTest, ConnectedSharedPhoneKeepsThePhone)
{
    const QString disconnect = "Disconnect WhatsApp from the admin panel before changing its number.";
    // put replaces the whole clinic: the phone is shared, whatsappReady true marks WhatsApp as
    // connected, and no separate WhatsApp number is stored.
    put("clinics/c1",
        {{"name", "Old"}, {"phone", "+962 6 555 1234"}, {"whatsappUsesClinicPhone", true}, {"whatsappReady", true}});

    ClinicSettingsUpdate same = validUpdate();
    same.whatsappUsesClinicPhone = true;
    // Blanks around the phone are trimmed before comparing, so this counts as the same phone.
    same.phone = " +962 6 555 1234 ";
    save(same);
    EXPECT_EQ(clinic().value("name"), Value("Olvex Clinic"));
    EXPECT_FALSE(clinic().contains("whatsappNumber"));

    // Same digits but another text of the shared phone is a change of the phone.
    ClinicSettingsUpdate reformatted = same;
    reformatted.phone = "00962 6 555 1234";
    expectRefused<StateError>(reformatted, "boss", disconnect);

    ClinicSettingsUpdate unshared = same;
    // Stopping sharing is refused even when the separate number has the same text.
    unshared.whatsappUsesClinicPhone = false;
    unshared.whatsappNumber = "+962 6 555 1234";
    expectRefused<StateError>(unshared, "boss", disconnect);

    // A stored phone that is not text cannot be compared.
    merge("clinics/c1", {{"phone", 96265551234LL}});
    // A phone stored as another type fails with a TypeError that names the key.
    expectRefused<TypeError>(same, "boss", "Clinic \"phone\" must be a text");
}

TEST_F(ClinicSettingsTest, DisconnectedWhatsappMayChange)
{
    // whatsappReady false together with an empty instance counts as disconnected, so the new
    // number is saved.
    merge("clinics/c1", {{"whatsappReady", false}, {"whatsappInstance", ""}});
    save(validUpdate());
    EXPECT_EQ(clinic().value("whatsappNumberNormalized"), Value("962791234567"));
}

TEST_F(ClinicSettingsTest, WatchesTheClinic)
{
    // The clinic is removed first, so the first event reports no clinic.
    olvex_test::await(m_store.doc("clinics/c1").remove(), 60s);
    QList<std::optional<Clinic>> events;
    int errors = 0;
    auto sub = m_repo->watchClinic().listen([&](const std::optional<Clinic>& c) { events.append(c); },
                                            [&](std::exception_ptr) { ++errors; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events.last(), std::nullopt);

    put("clinics/c1", {{"name", "North"}, {"timezone", "Europe/Berlin"}});
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return events.size() >= 2; }));
    ASSERT_TRUE(events.last().has_value());
    EXPECT_EQ(events.last()->name, "North");
    EXPECT_EQ(events.last()->timezone, QStringLiteral("Europe/Berlin"));

    // An opening time stored as a number cannot be read. It reaches the error callback, not the
    // value callback.
    put("clinics/c1", {{"workingHours", ValueMap{{"1", ValueMap{{"open", 9}}}}}});
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return errors >= 1; }));
}

TEST(ClinicSettingsRepository, UsesTheDefaultAppsStoreWhenNoneIsGiven)
{
    // With no default app, the id is still checked first. A valid id then fails with logic_error
    // because there is no store.
    platform::CloudApp::resetForTesting();
    // The id is checked first; without a default app there is no store.
    EXPECT_THROW(ClinicSettingsRepository("a/b"), ArgumentError);
    EXPECT_THROW(ClinicSettingsRepository("c1"), std::logic_error);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray previous = qgetenv("OLVEX_STORE_DIR");
    // The default app is set up with OLVEX_STORE_DIR pointing at a temporary folder, and the old
    // value is restored at the end.
    qputenv("OLVEX_STORE_DIR", dir.path().toUtf8());
    platform::CloudOptions options;
    options.projectId = QStringLiteral("records-test");
    platform::CloudApp::initializeApp(options);
    const Firestore store = platform::CloudApp::defaultApp().firestore();
    olvex_test::await(store.doc("clinics/c1").set({{"name", "North"}}), 60s);

    // Built without a store, the repository reads the clinic that was written through the default
    // app.
    const ClinicSettingsRepository repo("c1");
    QList<std::optional<Clinic>> events;
    auto sub = repo.watchClinic().listen([&](const std::optional<Clinic>& c) { events.append(c); });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !events.isEmpty(); }));
    ASSERT_TRUE(events.last().has_value());
    EXPECT_EQ(events.last()->name, "North");

    // The subscription is cancelled before the app is reset.
    sub.cancel();
    platform::CloudApp::resetForTesting();
    qputenv("OLVEX_STORE_DIR", previous);
}

// Another desk's write lands between the opening of the form and its save.
TEST_F(ClinicSettingsTest, ASaveWritesOnlyTheChangedSettingsAndKeepsAnotherDesksChanges)
{
    // Validation requires an Arabic name, which the seeded clinic lacks, so one is merged before
    // the form is opened.
    merge("clinics/c1", {{"nameAr", "عيادة أولفكس"}});
    const ClinicSettingsUpdate opened = stored();
    merge("clinics/c1", {{"phone", "06 999 0000"}, {"googleReviewUrl", "https://g.page/r/new/review"}});
    const ValueMap before = clinic();

    ClinicSettingsUpdate edited = opened;
    edited.name = "New name";
    // Only the name differs between opened and edited, so only name and updatedAt are written.
    olvex_test::await(m_repo->updateSettings(opened, edited, "boss"), 60s);

    ValueMap after = clinic();
    EXPECT_EQ(after.take("name"), Value("New name"));
    EXPECT_TRUE(after.take("updatedAt").isTimestamp());
    ValueMap untouched = before;
    untouched.remove("name");
    // The other desk's phone and link stay; no key the user left alone is
    // written (the clinic keeps having no zone, tone or working hours).
    EXPECT_EQ(after, untouched);

    // Nothing changed: nothing written, not even the stamp.
    const ValueMap now = clinic();
    // Opened and edited are equal, so nothing is written at all.
    olvex_test::await(m_repo->updateSettings(stored(), stored(), "boss"), 60s);
    EXPECT_EQ(clinic(), now);
}

TEST_F(ClinicSettingsTest, ASettingChangedHereAndElsewhereIsRefusedAndNothingIsWritten)
{
    merge("clinics/c1", {{"nameAr", "عيادة أولفكس"}});
    const ClinicSettingsUpdate opened = stored();
    // Elsewhere, the phone and follow-up time change. Here, the name and phone change and the
    // review link is removed.
    merge("clinics/c1", {{"phone", "06 999 0000"}, {"followUpTimeLocal", "18:30"}});
    const ValueMap before = clinic();

    ClinicSettingsUpdate edited = opened;
    edited.name = "New name";
    edited.phone = "06 444 5555";
    edited.googleReviewUrl = std::nullopt;
    try {
        olvex_test::await(m_repo->updateSettings(opened, edited, "boss"), 60s);
        ADD_FAILURE() << "the save put back an older phone";
    } catch (const ClinicSettingsChangedElsewhere& e) {
        // Only the phone changed on both sides, to different values. The follow-up time changed
        // only elsewhere, and the name and review link only here, so none of them is listed.
        // stored() carries the store's current values.
        EXPECT_EQ(e.fields(), QList<ClinicSettingsField>{ClinicSettingsField::phone});
        EXPECT_EQ(e.stored().phone, QStringLiteral("06 999 0000"));
        EXPECT_EQ(e.stored().followUpTimeLocal, QStringLiteral("18:30"));
    }
    EXPECT_EQ(clinic(), before);

    // The same value at both desks is no conflict.
    edited.phone = " 06 999 0000 ";
    // After trimming, this phone equals the stored one, so the save goes through. The name is
    // written, the review link is deleted, and the other desk's follow-up time is kept.
    olvex_test::await(m_repo->updateSettings(opened, edited, "boss"), 60s);
    EXPECT_EQ(clinic().value("name"), Value("New name"));
    EXPECT_FALSE(clinic().contains("googleReviewUrl"));
    EXPECT_EQ(clinic().value("followUpTimeLocal"), Value("18:30"));
}

TEST_F(ClinicSettingsTest, WorkingHoursAreComparedAndWrittenDayByDay)
{
    merge("clinics/c1", {{"nameAr", "عيادة أولفكس"}});
    const ClinicSettingsUpdate opened = stored();
    ClinicWorkingHours theirs = opened.workingHours;
    // After the form opened, the other desk changes day 1's closing time.
    theirs.days[1].close = "21:00";
    merge("clinics/c1", {{"workingHours", theirs.toFirestore()}});

    ClinicSettingsUpdate edited = opened;
    edited.workingHours.days[2].open = "07:00";
    // This desk changes only day 2's opening time, and the two changes merge day by day.
    olvex_test::await(m_repo->updateSettings(opened, edited, "boss"), 60s);
    ClinicWorkingHours hours = Clinic::fromFirestore(clinic()).workingHours;
    EXPECT_EQ(hours.days.value(1).close, "21:00") << "the other desk's Monday stays";
    EXPECT_EQ(hours.days.value(2).open, "07:00");

    // Monday changed at both desks, to different hours: refused.
    const ClinicSettingsUpdate reopened = stored();
    ClinicWorkingHours again = reopened.workingHours;
    again.days[1].close = "22:00";
    merge("clinics/c1", {{"workingHours", again.toFirestore()}});
    ClinicSettingsUpdate mine = reopened;
    mine.workingHours.days[1].close = "20:00";
    const ValueMap before = clinic();
    try {
        olvex_test::await(m_repo->updateSettings(reopened, mine, "boss"), 60s);
        ADD_FAILURE() << "saved over the other desk's Monday";
    } catch (const ClinicSettingsChangedElsewhere& e) {
        // The two desks set different closing times for the same day, so working hours are the
        // conflicting field and nothing is written.
        EXPECT_EQ(e.fields(), QList<ClinicSettingsField>{ClinicSettingsField::workingHours});
    }
    EXPECT_EQ(clinic(), before);
}
