#include "repositories/clinic_settings_repository.h"

#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "models/clinic_communication.h"
#include "models/clinic_member.h"
#include "platform/cloud/cloud_app.h"

#include <QRegularExpression>
#include <QUrl>

#include <mutex>

using platform::DocumentSnapshot;
using platform::Stream;
using platform::Transaction;
using platform::Value;
using platform::ValueMap;

namespace {

std::once_flag g_timeZoneDatabaseOnce;

QString trimmedText(const std::optional<QString>& value)
{
    return value ? value->trimmed() : QString();
}

// Anchored at both ends of the text (no match before a final line break).
bool matchesWhole(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

int countDigits(const QString& text)
{
    int digits = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
    }
    return digits;
}

const QString kPhoneSymbols = QStringLiteral("[+()\\-\\s\\d]+");

// A stored WhatsApp or phone value: text or absent; anything else cannot be
// compared with the update.
std::optional<QString> storedText(const ValueMap& clinic, const QString& key)
{
    const Value value = clinic.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(QStringLiteral("Clinic \"%1\" must be a text").arg(key));
    return value.toString();
}

bool storedFlag(const ValueMap& clinic, const QString& key)
{
    const Value value = clinic.value(key);
    return value.isBool() && value.toBool();
}

std::optional<QString> firstProblem(const ClinicSettingsUpdate& update)
{
    if (auto message = validateClinicName(update.name))
        return message;
    if (!ClinicCommunication::containsKey(ClinicCommunication::toneLabels(), update.communicationTone) ||
        !ClinicCommunication::containsKey(ClinicCommunication::languageLabels(), update.communicationLanguage))
        return QStringLiteral("Choose valid clinic communication settings.");
    for (auto message : {validateArabicName(update.nameAr), validateClinicPhone(update.phone),
                         validateClinicWhatsappNumber(update.whatsappNumber), validateClinicTimezone(update.timezone),
                         validateGoogleReviewUrl(update.googleReviewUrl),
                         validateFollowUpTime(update.followUpTimeLocal), update.workingHours.validate()}) {
        if (message)
            return message;
    }
    return std::nullopt;
}

Value textOrDelete(const std::optional<QString>& value)
{
    return value ? Value(*value) : Value::deleteField();
}

} // namespace

std::optional<QString> ClinicSettingsUpdate::trimToNull(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

ClinicSettingsUpdate ClinicSettingsUpdate::normalized() const
{
    ClinicSettingsUpdate copy = *this;
    copy.name = name.trimmed();
    copy.nameAr = nameAr.trimmed();
    copy.timezone = timezone.trimmed();
    copy.followUpTimeLocal = followUpTimeLocal.trimmed();
    copy.phone = trimToNull(phone);
    copy.googleReviewUrl = trimToNull(googleReviewUrl);
    copy.whatsappNumber = trimToNull(whatsappUsesClinicPhone ? phone : whatsappNumber);
    return copy;
}

QString ClinicSettingsRepository::notPermittedMessage()
{
    return QStringLiteral("Only an active clinic owner or administrator can change the clinic settings.");
}

namespace {

void checkClinicId(const QString& clinicId)
{
    if (clinicId.trimmed().isEmpty() || clinicId.contains(QLatin1Char('/')))
        throw ArgumentError(QStringLiteral("A valid clinicId is required"));
}

} // namespace

ClinicSettingsRepository::ClinicSettingsRepository(QString clinicId) : m_clinicId(std::move(clinicId))
{
    // The id is checked before the default app is asked for its store.
    checkClinicId(m_clinicId);
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

ClinicSettingsRepository::ClinicSettingsRepository(QString clinicId, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_firestore(std::move(firestore))
{
    checkClinicId(m_clinicId);
}

platform::DocumentReference ClinicSettingsRepository::clinic() const
{
    return m_firestore.doc(FirestorePaths::clinic(m_clinicId));
}

Stream<std::optional<Clinic>> ClinicSettingsRepository::watchClinic() const
{
    return clinic().snapshots().map([](const DocumentSnapshot& snapshot) -> std::optional<Clinic> {
        if (!snapshot.data())
            return std::nullopt;
        return Clinic::fromFirestore(*snapshot.data());
    });
}

QCoro::Task<void> ClinicSettingsRepository::updateSettings(ClinicSettingsUpdate update, QString actingUid) const
{
    if (actingUid.trimmed().isEmpty() || actingUid.contains(QLatin1Char('/')))
        throw ArgumentError(QStringLiteral("A valid actingUid is required"));

    const ClinicSettingsUpdate next = update.normalized();
    if (const std::optional<QString> problem = firstProblem(next))
        throw ArgumentError(*problem);

    ValueMap data{
        {QStringLiteral("name"), next.name},
        {QStringLiteral("communicationTone"), next.communicationTone},
        {QStringLiteral("communicationLanguage"), next.communicationLanguage},
        {QStringLiteral("nameAr"), next.nameAr},
        {QStringLiteral("phone"), textOrDelete(next.phone)},
        {QStringLiteral("whatsappUsesClinicPhone"), next.whatsappUsesClinicPhone},
        {QStringLiteral("whatsappNumber"), textOrDelete(next.whatsappNumber)},
        {QStringLiteral("whatsappNumberNormalized"),
         next.whatsappNumber ? Value(normalizeWhatsappNumber(*next.whatsappNumber)) : Value::deleteField()},
        {QStringLiteral("timezone"), next.timezone},
        {QStringLiteral("googleReviewUrl"), textOrDelete(next.googleReviewUrl)},
        {QStringLiteral("followUpTimeLocal"), next.followUpTimeLocal},
        {QStringLiteral("workingHours"), next.workingHours.toFirestore()},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };

    const platform::DocumentReference clinicRef = clinic();
    const platform::DocumentReference memberRef = m_firestore.doc(FirestorePaths::member(m_clinicId, actingUid));

    // The function and the task are named locals rather than temporaries of
    // the co_await expression, which GCC 12 destroys twice.
    std::function<void(Transaction&)> save = [clinicRef, memberRef, next, data](Transaction& tx) {
        // The function may run again; every run starts from the full map.
        ValueMap write = data;
        const DocumentSnapshot stored = tx.get(clinicRef);
        const DocumentSnapshot memberSnapshot = tx.get(memberRef);
        // The page offers the save only to owners and admins; the store is
        // shared, so the right is checked again where the write happens.
        if (!memberSnapshot.data() ||
            !ClinicMember::fromFirestore(memberSnapshot.id(), *memberSnapshot.data()).hasManagerRights())
            throw StateError(ClinicSettingsRepository::notPermittedMessage());
        if (!stored.data())
            throw StateError(QStringLiteral("Clinic not found"));
        const ValueMap& clinic = *stored.data();

        const Value instance = clinic.value(QStringLiteral("whatsappInstance"));
        const bool connected = storedFlag(clinic, QStringLiteral("whatsappReady")) ||
                               (instance.isString() && !instance.toString().isEmpty());
        if (connected) {
            const bool storedShares = storedFlag(clinic, QStringLiteral("whatsappUsesClinicPhone"));
            const std::optional<QString> storedPhone = storedText(clinic, QStringLiteral("phone"));
            std::optional<QString> storedNumber = storedText(clinic, QStringLiteral("whatsappNumberNormalized"));
            if (!storedNumber)
                storedNumber = storedText(clinic, QStringLiteral("whatsappNumber"));
            if (!storedNumber && storedShares)
                storedNumber = storedPhone;

            const bool numberChanges = normalizeWhatsappNumber(next.whatsappNumber.value_or(QString())) !=
                                       normalizeWhatsappNumber(storedNumber.value_or(QString()));
            const bool sharingChanges = next.whatsappUsesClinicPhone != storedShares;
            const bool sharedPhoneChanges = storedShares && next.phone != storedPhone;
            if (numberChanges || sharingChanges || sharedPhoneChanges)
                throw StateError(
                    QStringLiteral("Disconnect WhatsApp from the admin panel before changing its number."));
            write.remove(QStringLiteral("whatsappNumber"));
            write.remove(QStringLiteral("whatsappNumberNormalized"));
            write.remove(QStringLiteral("whatsappUsesClinicPhone"));
        }
        tx.update(clinicRef, write);
    };
    QCoro::Task<void> transaction = m_firestore.runTransaction(std::move(save));
    co_await std::move(transaction);
}

std::optional<QString> validateClinicName(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return QStringLiteral("Clinic name is required.");
    if (text.size() > 120)
        return QStringLiteral("Use 120 characters or fewer.");
    return std::nullopt;
}

std::optional<QString> validateArabicName(const std::optional<QString>& value)
{
    static const QRegularExpression arabicLetter(QStringLiteral("[\\x{0621}-\\x{064a}]"));
    static const QRegularExpression latinLetter(QStringLiteral("[A-Za-z]"));
    const QString text = trimmedText(value);
    if (text.isEmpty() || text.size() > 120 || !arabicLetter.match(text).hasMatch() ||
        latinLetter.match(text).hasMatch())
        return QStringLiteral("أدخل اسم العيادة بالعربي (حتى 120 حرفًا).");
    return std::nullopt;
}

std::optional<QString> validateClinicPhone(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    if (!matchesWhole(kPhoneSymbols, text))
        return QStringLiteral("Use digits and standard phone symbols only.");
    if (countDigits(text) < 7)
        return QStringLiteral("Enter a valid clinic phone number.");
    if (text.size() > 32)
        return QStringLiteral("Use 32 characters or fewer.");
    return std::nullopt;
}

std::optional<QString> validateClinicWhatsappNumber(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    if (!matchesWhole(kPhoneSymbols, text))
        return QStringLiteral("Use digits and standard phone symbols only.");
    const QString digits = normalizeWhatsappNumber(text);
    if (digits.size() < 8 || digits.size() > 15 || digits.startsWith(QLatin1Char('0')))
        return QStringLiteral("Include the country code (8 to 15 digits).");
    return std::nullopt;
}

std::optional<QString> validateClinicTimezone(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return QStringLiteral("Timezone is required.");
    platform::TimeZoneDatabase::initializeOnce(g_timeZoneDatabaseOnce);
    try {
        (void)platform::TimeZone::named(text);
    } catch (const platform::TimeZoneNotFound&) {
        return QStringLiteral("Choose a supported timezone.");
    }
    return std::nullopt;
}

std::optional<QString> validateGoogleReviewUrl(const std::optional<QString>& value)
{
    const QString text = trimmedText(value);
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty() || url.scheme() != QLatin1String("https"))
        return QStringLiteral("Enter a complete https Google review URL.");
    const QString host = url.host().toLower();
    static const QStringList acceptedHosts{QStringLiteral("g.page"), QStringLiteral("maps.app.goo.gl"),
                                           QStringLiteral("google.com")};
    if (!acceptedHosts.contains(host) && !host.endsWith(QLatin1String(".google.com")))
        return QStringLiteral("Use a Google Maps or Google review link.");
    return std::nullopt;
}

std::optional<QString> validateFollowUpTime(const std::optional<QString>& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{2}):(\\d{2})")));
    const QString text = trimmedText(value);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QStringLiteral("Use 24-hour time in HH:mm format.");
    if (match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59)
        return QStringLiteral("Enter a valid follow-up time.");
    return std::nullopt;
}

QString normalizeWhatsappNumber(const QString& value)
{
    QString digits;
    for (const QChar c : value) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    return digits;
}
