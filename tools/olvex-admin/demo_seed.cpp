// seed-demo: one demo clinic and one veterinary clinic with an owner account,
// patients, a week of appointments in every status and the follow-up feedback,
// conversations and messages that the automation service writes.
//
// Every document has a fixed id, so a second run cannot duplicate anything;
// the demo clinic's document is written last and marks a finished seed.

#include "admin_commands.h"
#include "terminal.h"

#include "platform/auth/account_admin.h"
#include "platform/auth/account_store.h"
#include "platform/timezone/date_time.h"

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace olvex_admin {

using platform::AccountAdmin;
using platform::DateTime;
using platform::DocumentReference;
using platform::Firestore;
using platform::Timestamp;
using platform::TimeZone;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// The owner's sign-in. seedDemo looks this account up before creating it, so a rerun reuses the
// same account.
const QString kOwnerEmail = QStringLiteral("owner@demo.olvex.local");
// seedDemo reads this clinic's document first and writes it last, so its existence is what tells a
// finished seed from an unfinished one.
const QString kClinicId = QStringLiteral("demo-clinic");
const QString kVetClinicId = QStringLiteral("demo-vet-clinic");
const QString kZone = QStringLiteral("Asia/Amman");
// Every instant in this file is in microseconds since the epoch, the unit of
// Clock::nowMicroseconds and Timestamp::fromMicrosecondsSinceEpoch, so one minute is 60,000,000.
constexpr qint64 kMinute = 60LL * 1'000'000;
constexpr qint64 kHour = 60 * kMinute;

struct Name {
    const char* en;
    const char* ar;
};

// Each entry pairs a Latin spelling with an Arabic one. The table is always indexed modulo its
// size, so changing its length changes which names patients get, but the index stays inside the
// table.
const Name kFirstNames[] = {
    {"Ahmad", "أحمد"},    {"Sara", "سارة"},   {"Mohammad", "محمد"}, {"Lina", "لينا"},   {"Omar", "عمر"},
    {"Rania", "رانيا"},   {"Khaled", "خالد"}, {"Huda", "هدى"},      {"Yousef", "يوسف"}, {"Noor", "نور"},
    {"Ali", "علي"},       {"Dana", "دانا"},   {"Hasan", "حسن"},     {"Reem", "ريم"},    {"Ibrahim", "إبراهيم"},
    {"Aya", "آية"},       {"Sami", "سامي"},   {"Maryam", "مريم"},   {"Tareq", "طارق"},  {"Layla", "ليلى"},
    {"Faisal", "فيصل"},   {"Hala", "هالة"},   {"Hamza", "حمزة"},    {"Salma", "سلمى"},  {"Zaid", "زيد"},
    {"Yasmin", "ياسمين"}, {"Laith", "ليث"},   {"Farah", "فرح"},     {"Rami", "رامي"},   {"Tala", "تالا"},
};

const Name kLastNames[] = {
    {"Haddad", "حداد"},      {"Khalil", "خليل"},       {"Nasser", "ناصر"},       {"Saleh", "صالح"},
    {"Mansour", "منصور"},    {"Hamdan", "حمدان"},      {"Qasem", "قاسم"},        {"Odeh", "عودة"},
    {"Al-Masri", "المصري"},  {"Al-Zoubi", "الزعبي"},   {"Ayoub", "أيوب"},        {"Al-Shami", "الشامي"},
    {"Al-Najjar", "النجار"}, {"Al-Abbadi", "العبادي"}, {"Al-Tamimi", "التميمي"},
};

// The animal's name is Arabic, as the patient form asks for it.
struct Animal {
    const char* name;
    const char* type;
};

// addAnimals walks this table directly, so its length is the number of veterinary patients: twelve
// here.
const Animal kAnimals[] = {
    {"بيلا", "قطة"}, {"ماكس", "كلب"}, {"لونا", "قطة"}, {"سمبا", "قطة"},   {"روكي", "كلب"},   {"كوكو", "ببغاء"},
    {"ميلو", "كلب"}, {"نالا", "قطة"}, {"ثلج", "أرنب"}, {"أوسكار", "كلب"}, {"كيوي", "ببغاء"}, {"لوسي", "قطة"},
};

// planVisits cycles through these by visit number, so with four services visit n gets service n %
// 4.
const QStringList kServices{QStringLiteral("Consultation"), QStringLiteral("Check-up"),
                            QStringLiteral("Follow-up visit"), QStringLiteral("Screening")};

// The tables hold UTF-8 literals, and fromUtf8 is what decodes their Arabic text correctly;
// fromLatin1, used elsewhere, is kept to ASCII-only keys and values.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

Value ts(qint64 us)
{
    return Timestamp::fromMicrosecondsSinceEpoch(us);
}

// A Jordanian mobile number in international form: +962 7[789] and seven digits.
QString phoneFor(int seed)
{
    // The operator digit is 7, 8 or 9 from seed % 3; seed 11 gives 9. The subscriber lies between
    // 1,000,000 and 9,999,999, so it always has seven digits. The same seed always gives the same
    // number, so a rerun writes the same phone values.
    const int operatorDigit = 7 + seed % 3;
    const int subscriber = 1'000'000 + (seed * 7919 + 2'345'678) % 9'000'000;
    return QStringLiteral("+9627%1%2").arg(operatorDigit).arg(subscriber);
}

// As the app computes it: the first and last name joined, trimmed,
// lower-cased, whitespace collapsed.
QString searchName(const QString& first, const QString& last)
{
    // simplified() also trims and collapses inner whitespace. An empty first name with the last
    // name "X" gives "x", because the joining space is dropped.
    return (first + QLatin1Char(' ') + last).trimmed().toLower().simplified();
}

// As the app stores a WhatsApp number beside its text: the digits only,
// without a leading 00.
QString whatsappDigits(const QString& number)
{
    // Every non-digit is dropped, including "+" and spaces. As a result, a number written with a
    // leading "+" and the same number written with a leading "00" both reduce to the same digits
    // once the "00" is removed.
    QString digits;
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    return digits;
}

// Keys the map by weekday number as text, "1" to "7". Each day is written with allDay false, and a
// closed day keeps its open and close times, with only enabled set to false.
ValueMap workingHours(const QList<std::tuple<int, bool, const char*, const char*>>& days)
{
    ValueMap hours;
    for (const auto& [day, enabled, open, close] : days) {
        hours.insert(QString::number(day), ValueMap{{QStringLiteral("enabled"), enabled},
                                                    {QStringLiteral("allDay"), false},
                                                    {QStringLiteral("open"), QString::fromLatin1(open)},
                                                    {QStringLiteral("close"), QString::fromLatin1(close)}});
    }
    return hours;
}

// The writes of the seed, committed in batches below the store's limit.
class Writes {
public:
    explicit Writes(Firestore store) : m_store(std::move(store)) { }
    void set(const QString& path, const ValueMap& data) { m_writes.append({path, data}); }
    [[nodiscard]] qsizetype size() const { return m_writes.size(); }

    // Copies the store handle and the pending list before the first suspension. A set() made while
    // this commit is running therefore does not change the writes of this run, but it is lost by
    // the clear() at the end. The list is cleared only after every batch has been committed.
    QCoro::Task<void> commit()
    {
        const Firestore store = m_store;
        const auto writes = m_writes;
        // Writes go out 400 at a time: 950 writes would be three batches of 400, 400 and 150. Each
        // batch commits before the next one is built, so a failure leaves the earlier batches
        // written and the whole list still pending.
        for (qsizetype start = 0; start < writes.size(); start += 400) {
            auto batch = store.batch();
            for (qsizetype i = start; i < std::min(writes.size(), start + 400); ++i)
                batch.set(store.doc(writes[i].first), writes[i].second);
            auto commit = batch.commit();
            co_await std::move(commit);
        }
        m_writes.clear();
    }

private:
    Firestore m_store;
    QList<QPair<QString, ValueMap>> m_writes;
};

// One patient, in the form the later steps need. animalName is empty for a person, and planVisits
// uses that to choose which name to show.
struct Person {
    QString id;
    QString firstName;
    QString lastName;
    QString nameAr;
    QString animalName;
};

// start and end are microseconds since the epoch. status is empty until planVisits assigns it,
// after all visits have been laid out.
struct Visit {
    QString id;
    QString patientId;
    QString patientName;
    qint64 start = 0;
    qint64 end = 0;
    QString status;
    QString service;
};

// Patients of the general clinic: people with Arabic and English names.
QList<Person> addPeople(Writes& writes, const QString& clinicId, const QString& ownerUid, int count)
{
    // Ids are padded to two digits: i = 0 gives "demo-patient-01". The last-name stride 7 shares
    // no factor with the fifteen last names, so any fifteen consecutive patients use every last
    // name once.
    QList<Person> people;
    for (int i = 0; i < count; ++i) {
        const Name& first = kFirstNames[i % std::size(kFirstNames)];
        const Name& last = kLastNames[(i * 7 + 3) % std::size(kLastNames)];
        Person person{QStringLiteral("demo-patient-%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                      u8(first.en),
                      u8(last.en),
                      u8(first.ar) + QLatin1Char(' ') + u8(last.ar),
                      {}};
        // A few patients are known by their Arabic name only; the app then
        // keeps the Arabic first and family name as the names.
        const bool arabicOnly = i % 9 == 8;
        // With the 32 patients seedDemo asks for, i = 8, 17 and 26 are the Arabic-only ones.
        if (arabicOnly) {
            person.firstName = u8(first.ar);
            person.lastName = u8(last.ar);
        }
        // Seeds 11 and up keep these numbers apart from the animals' seeds (101 and up) and the
        // seed of the veterinary clinic's own number (500).
        const QString phone = phoneFor(i + 11);
        // Patients 12 and 25 (zero-based) are written inactive. phoneNormalized repeats phone,
        // because phoneFor already yields the international form.
        ValueMap data{{QStringLiteral("firstName"), person.firstName},
                      {QStringLiteral("lastName"), person.lastName},
                      {QStringLiteral("searchName"), searchName(person.firstName, person.lastName)},
                      {QStringLiteral("nameAr"), person.nameAr},
                      {QStringLiteral("phone"), phone},
                      {QStringLiteral("phoneNormalized"), phone},
                      {QStringLiteral("active"), i % 13 != 12},
                      {QStringLiteral("createdAt"), Value::serverTimestamp()},
                      {QStringLiteral("updatedAt"), Value::serverTimestamp()},
                      {QStringLiteral("createdBy"), ownerUid},
                      {QStringLiteral("updatedBy"), ownerUid}};
        // Every third patient with Latin names gets an email built from the lower-cased first and
        // last name.
        if (i % 3 == 0 && !arabicOnly)
            data.insert(QStringLiteral("email"),
                        QStringLiteral("%1.%2@example.com").arg(person.firstName.toLower(), person.lastName.toLower()));
        writes.set(QStringLiteral("clinics/%1/patients/%2").arg(clinicId, person.id), data);
        people.append(person);
    }
    return people;
}

// Patients of the veterinary clinic: animals with their caregivers.
QList<Person> addAnimals(Writes& writes, const QString& clinicId, const QString& ownerUid)
{
    QList<Person> animals;
    for (int i = 0; i < static_cast<int>(std::size(kAnimals)); ++i) {
        // The caregiver names use other strides than addPeople, (i * 5 + 2) and (i * 4 + 1), so
        // caregiver i does not share the name of patient i.
        const Name& first = kFirstNames[(i * 5 + 2) % std::size(kFirstNames)];
        const Name& last = kLastNames[(i * 4 + 1) % std::size(kLastNames)];
        Person animal{QStringLiteral("demo-animal-%1").arg(i + 1, 2, 10, QLatin1Char('0')), u8(first.en), u8(last.en),
                      u8(first.ar) + QLatin1Char(' ') + u8(last.ar), u8(kAnimals[i].name)};
        const QString phone = phoneFor(i + 101);
        writes.set(QStringLiteral("clinics/%1/patients/%2").arg(clinicId, animal.id),
                   ValueMap{{QStringLiteral("firstName"), animal.firstName},
                            {QStringLiteral("lastName"), animal.lastName},
                            {QStringLiteral("searchName"), searchName(animal.firstName, animal.lastName)},
                            {QStringLiteral("nameAr"), animal.nameAr},
                            {QStringLiteral("animalName"), animal.animalName},
                            {QStringLiteral("animalType"), u8(kAnimals[i].type)},
                            {QStringLiteral("phone"), phone},
                            {QStringLiteral("phoneNormalized"), phone},
                            {QStringLiteral("active"), true},
                            {QStringLiteral("createdAt"), Value::serverTimestamp()},
                            {QStringLiteral("updatedAt"), Value::serverTimestamp()},
                            {QStringLiteral("createdBy"), ownerUid},
                            {QStringLiteral("updatedBy"), ownerUid}});
        animals.append(animal);
    }
    return animals;
}

// Visits of the current week (Monday to Sunday in the clinic's zone) on the
// open days, plus completed visits of the two weeks before for the feedback
// history. The status follows the clock: past visits were completed, missed or
// cancelled, the running one is in progress, later ones are booked; every
// status occurs at least once.
QList<Visit> planVisits(const QString& prefix, const QList<Person>& patients, const QList<int>& openDays,
                        const QList<QPair<int, int>>& times, qint64 now)
{
    const TimeZone zone = TimeZone::named(kZone);
    const DateTime today = DateTime::fromMicrosecondsSinceEpoch(now, zone);
    // weekday() counts Monday as 1, so on a Wednesday (3) the offset is -2 and dayOffset 0 is
    // today.
    const int mondayOffset = -(today.weekday() - 1);
    QList<Visit> visits;
    int n = 0;
    auto add = [&](int dayOffset, int hour, int minute, int minutes) {
        const DateTime start =
            DateTime::inZone(zone, today.year(), today.month(), today.day() + dayOffset, hour, minute);
        Visit visit;
        // Ids follow the order of creation: the first visit with prefix "demo" is "demo-appt-001".
        // The same counter n also picks the patient, the service and the length.
        visit.id = QStringLiteral("%1-appt-%2").arg(prefix).arg(n + 1, 3, 10, QLatin1Char('0'));
        // Patients are taken with stride 5. With twelve animals, n = 0, 1, 2, 3 pick 1, 6, 11 and
        // 4.
        const Person& patient = patients.at((n * 5 + 1) % patients.size());
        visit.patientId = patient.id;
        // The name the patient list shows: the animal's, the English one, else the Arabic one.
        visit.patientName = patient.animalName;
        if (visit.patientName.isEmpty())
            visit.patientName = (patient.firstName + QLatin1Char(' ') + patient.lastName).trimmed();
        if (visit.patientName.isEmpty())
            visit.patientName = patient.nameAr;
        visit.start = start.microsecondsSinceEpoch();
        visit.end = visit.start + minutes * kMinute;
        visit.service = kServices.at(n % kServices.size());
        visits.append(visit);
        ++n;
    };
    // Weeks -2 and -1 are the two earlier weeks and week 0 is the current one. Days and slots run
    // in ascending order, so visits are created in time order; addFollowUps relies on this when it
    // treats the last due visit as the most recent.
    for (int week = -2; week <= 0; ++week) {
        for (int i = 0; i < 7; ++i) {
            const int dayOffset = mondayOffset + week * 7 + i;
            const int weekday = i + 1;
            if (!openDays.contains(weekday))
                continue;
            // An earlier week gets one slot a day, alternating between the first and the second
            // time. The current week gets all times but one, starting at i % 2. With five times,
            // Monday gets 9:00 to 14:00 and Tuesday gets 10:30 to 15:30. Six open days therefore
            // give 12 + 24 = 36 visits, and the three veterinary times give 12 + 12 = 24.
            const auto daySlots = week < 0 ? times.mid((i % 2), 1) : times.mid(i % 2, times.size() - 1);
            for (const auto& [hour, minute] : daySlots)
                add(dayOffset, hour, minute, (n % 3 == 2) ? 30 : 60);
        }
    }

    // Past visits cycle through five statuses in creation order: two completed, a no-show, another
    // completed and a cancellation. So the 1st, 2nd and 4th past visits of each five are
    // completed.
    static const QStringList past{QStringLiteral("completed"), QStringLiteral("completed"), QStringLiteral("noShow"),
                                  QStringLiteral("completed"), QStringLiteral("cancelled")};
    static const QStringList later{QStringLiteral("scheduled"), QStringLiteral("confirmed"),
                                   QStringLiteral("scheduled"), QStringLiteral("confirmed"),
                                   QStringLiteral("cancelled")};
    int p = 0;
    int f = 0;
    // A visit that has ended takes a past status, one that has started but not ended is in
    // progress, and the rest take a later status. p and f count separately, so each list cycles
    // from its own start.
    for (Visit& visit : visits) {
        if (visit.end <= now)
            visit.status = past.at(p++ % past.size());
        else if (visit.start <= now)
            visit.status = QStringLiteral("inProgress");
        else
            visit.status = later.at(f++ % later.size());
    }

    // Only the current week counts for "every status".
    const qint64 weekStart =
        DateTime::inZone(zone, today.year(), today.month(), today.day() + mondayOffset).microsecondsSinceEpoch();
    // weekStart is the start of Monday of the current week in the clinic's zone. Visits of the two
    // earlier weeks begin before it and are never counted or moved.
    auto thisWeek = [weekStart](const Visit& v) { return v.start >= weekStart; };
    // Recounts over all visits on every call. It is cheap at these sizes, and it always reflects
    // the status changes made by the loop below.
    auto countOf = [&](const QString& status) {
        return std::count_if(visits.begin(), visits.end(),
                             [&](const Visit& v) { return thisWeek(v) && v.status == status; });
    };
    static const QStringList all{QStringLiteral("scheduled"), QStringLiteral("confirmed"), QStringLiteral("inProgress"),
                                 QStringLiteral("completed"), QStringLiteral("cancelled"), QStringLiteral("noShow")};
    // A missing status takes one visit away from a status that occurs more than once, so no
    // present status is emptied. The status is set without regard to the clock, so a moved visit
    // can get a status that does not match its time.
    for (const QString& status : all) {
        if (countOf(status) > 0)
            continue;
        // Take a visit of this week whose status occurs more than once,
        // nearest to now: in progress is what runs now, the rest follow.
        std::vector<Visit*> candidates;
        for (Visit& v : visits) {
            if (thisWeek(v) && countOf(v.status) > 1)
                candidates.push_back(&v);
        }
        // If no status of this week repeats, the missing status stays missing.
        if (candidates.empty())
            continue;
        // Sorts by distance from now, nearest first, in either direction.
        std::sort(candidates.begin(), candidates.end(), [now](const Visit* a, const Visit* b) {
            return std::llabs(a->start - now) < std::llabs(b->start - now);
        });
        candidates.front()->status = status;
    }
    return visits;
}

void addVisits(Writes& writes, const QString& clinicId, const QList<Visit>& visits, const QString& ownerUid, qint64 now)
{
    // createdAt is three days before the start but never later than now. A visit starting tomorrow
    // is therefore created now, and one from last week was created three days before it.
    for (const Visit& visit : visits) {
        ValueMap data{{QStringLiteral("patientId"), visit.patientId},
                      {QStringLiteral("serviceName"), visit.service},
                      {QStringLiteral("startAt"), ts(visit.start)},
                      {QStringLiteral("endAt"), ts(visit.end)},
                      {QStringLiteral("timezone"), kZone},
                      {QStringLiteral("status"), visit.status},
                      {QStringLiteral("source"), QStringLiteral("calendar")},
                      {QStringLiteral("createdAt"), ts(std::min(now, visit.start - 3 * 24 * kHour))},
                      {QStringLiteral("updatedAt"), ts(std::min(now, visit.end))},
                      {QStringLiteral("createdBy"), ownerUid},
                      {QStringLiteral("updatedBy"), ownerUid},
                      {QStringLiteral("schemaVersion"), 2}};
        // The legacy keys a booking made in the calendar writes beside the
        // schema's own. Its "date" and "time" are left out: they are wall
        // times of the booking computer, and the calendar reads the same day
        // and time from startAt in the clinic's zone.
        static const QStringList types{QStringLiteral("Consultation"), QStringLiteral("Check-up"),
                                       QStringLiteral("Follow-up"), QStringLiteral("Screening")};
        data.insert(QStringLiteral("patient_name"), visit.patientName);
        data.insert(QStringLiteral("title"), visit.service);
        // The legacy type is picked by the hash of the visit id, not by n, so it can differ from
        // serviceName. The list has the same four kinds but spells the third one differently.
        data.insert(QStringLiteral("type"), types.at(static_cast<qsizetype>(qHash(visit.id) % types.size())));
        if (visit.status == QLatin1String("completed"))
            data.insert(QStringLiteral("completedAt"), ts(std::min(now, visit.end)));
        if (visit.status == QLatin1String("cancelled")) {
            // Cancellations are dated two hours before the start, or now if that is earlier. The
            // reason is written as an explicit null rather than left out.
            data.insert(QStringLiteral("cancelledAt"), ts(std::min(now, visit.start - 2 * kHour)));
            data.insert(QStringLiteral("cancellationReason"), nullptr);
        }
        writes.set(QStringLiteral("clinics/%1/appointments/%2").arg(clinicId, visit.id), data);
    }
}

// One scripted reply to a follow-up. escalation becomes the feedback's escalationStatus,
// conversationStatus becomes the conversation's status, and voice sends the reply as an audio
// message.
struct FeedbackCase {
    const char* sentiment;
    int rating; // 0: none given
    bool attention;
    const char* escalation;
    const char* conversationStatus;
    const char* summary;
    const char* reply;
    bool voice;
};

// addFollowUps takes the cases in turn by the index of the due visit, so the eighth feedback
// repeats the first case. In this table, escalation "open" always pairs with an "escalated"
// conversation, and "resolved" pairs with a closed one.
const FeedbackCase kCases[] = {
    {"positive", 5, false, "none", "closed", "Very happy with the visit and the doctor's clear explanation.",
     "٥ الدكتور كان ممتاز وشرح كل شي بوضوح، شكراً إلكم", false},
    {"negative", 2, true, "open", "escalated", "Waited over 40 minutes and felt rushed; asks for a call back.",
     "انتظرت أكثر من ٤٠ دقيقة وما حدا اعتذر، وحسيت إنه الموعد كان مستعجل", false},
    {"neutral", 3, false, "none", "closed", "The visit was fine; parking near the clinic was difficult.",
     "الزيارة كانت عادية، بس صعب نلاقي مكان للسيارة", false},
    {"mixed", 4, true, "open", "escalated", "Pleased with the treatment but charged more than quoted.",
     "العلاج ممتاز بس الفاتورة كانت أعلى من اللي حكولي إياه", false},
    {"positive", 5, false, "none", "closed", "Sent a voice note thanking the reception team.",
     "بدي أشكر موظفين الاستقبال، كانوا كتير لطيفين ومتعاونين", true},
    {"negative", 1, true, "resolved", "closed", "Medication was not explained; the clinic called back and helped.",
     "ما حدا شرحلي كيف آخذ الدوا", false},
    {"uncertain", 0, false, "none", "closed", "Replied without a rating; no concerns raised.", "تمام", false},
};

// Feedback, a conversation and its messages for each completed visit whose
// follow-up (the next day at 16:00 in the clinic's zone) has happened; the
// most recent such visit is still waiting for the patient's reply.
int addFollowUps(Writes& writes, const QString& clinicId, const QList<Visit>& visits, const QList<Person>& patients,
                 const QString& clinicNameAr, const QString& ownerUid, qint64 now)
{
    const TimeZone zone = TimeZone::named(kZone);
    struct Due {
        const Visit* visit;
        qint64 followUpAt;
    };
    QList<Due> due;
    for (const Visit& visit : visits) {
        if (visit.status != QLatin1String("completed"))
            continue;
        const DateTime local = DateTime::fromMicrosecondsSinceEpoch(visit.start, zone);
        // A follow-up counts only once it is 15 minutes old: a visit on Monday is due only after
        // Tuesday 16:15 in the clinic's zone.
        const qint64 followUpAt =
            DateTime::inZone(zone, local.year(), local.month(), local.day() + 1, 16, 0).microsecondsSinceEpoch();
        if (followUpAt + 15 * kMinute < now)
            due.append({&visit, followUpAt});
    }
    int feedbackCount = 0;
    for (qsizetype i = 0; i < due.size(); ++i) {
        const Visit& visit = *due[i].visit;
        // Follow-ups are spread out by 0, 3, 6 and 9 minutes over four due visits in turn, then
        // the pattern repeats.
        const qint64 at = due[i].followUpAt + (i % 4) * 3 * kMinute;
        // seedDemo passes the same list that planVisits drew the patients from, so every visit's
        // patient is found here.
        const auto patient =
            std::find_if(patients.begin(), patients.end(), [&](const Person& p) { return p.id == visit.patientId; });
        // The first word of the Arabic full name, which is the Arabic first name, is used in the
        // greeting.
        const QString caller = patient->nameAr.section(QLatin1Char(' '), 0, 0);
        // The ids derive from the visit id, such as "fu_demo-appt-001" and "conv_demo-appt-001",
        // so a rerun overwrites the same documents.
        const QString followUpId = QStringLiteral("fu_") + visit.id;
        const QString conversationId = QStringLiteral("conv_") + visit.id;
        const QString conversationPath = QStringLiteral("clinics/%1/conversations/%2").arg(clinicId, conversationId);
        const QString greeting =
            QStringLiteral("مرحباً %1، نتمنى أن تكون زيارتك إلى %2 أمس مريحة. كيف تقيّم تجربتك من ١ إلى ٥؟")
                .arg(caller, clinicNameAr);
        auto message = [&](int index, const char* sender, const QString& text, qint64 when, const char* kind = "text",
                           const char* status = nullptr) {
            ValueMap data{{QStringLiteral("senderType"), QString::fromLatin1(sender)},
                          {QStringLiteral("text"), text},
                          {QStringLiteral("createdAt"), ts(when)},
                          {QStringLiteral("mediaKind"), QString::fromLatin1(kind)}};
            if (status)
                data.insert(QStringLiteral("mediaStatus"), QString::fromLatin1(status));
            // Message ids are padded to two digits, m01 to m04, so they sort in the order they
            // were sent.
            writes.set(conversationPath + QStringLiteral("/messages/m%1").arg(index, 2, 10, QLatin1Char('0')), data);
        };

        // Only the most recent due visit waits for a reply, and only when more than two are due.
        // With one or two due, every follow-up gets a reply and a feedback.
        const bool awaiting = i == due.size() - 1 && due.size() > 2;
        if (awaiting) {
            writes.set(conversationPath, ValueMap{{QStringLiteral("patientId"), visit.patientId},
                                                  {QStringLiteral("appointmentId"), visit.id},
                                                  {QStringLiteral("followUpId"), followUpId},
                                                  {QStringLiteral("channel"), QStringLiteral("whatsapp")},
                                                  {QStringLiteral("status"), QStringLiteral("open")},
                                                  {QStringLiteral("awaitingReply"), true},
                                                  {QStringLiteral("startedAt"), ts(at)},
                                                  {QStringLiteral("replyDeadlineAt"), ts(at + 24 * kHour)},
                                                  {QStringLiteral("createdAt"), ts(at)},
                                                  {QStringLiteral("updatedAt"), ts(at)}});
            message(1, "agent", greeting, at);
            continue;
        }

        // The awaiting visit is always last, so skipping it never shifts the case used by the
        // earlier visits.
        const FeedbackCase& c = kCases[i % std::size(kCases)];
        // The reply comes six minutes after the greeting, and the closing message one minute
        // later.
        const qint64 replied = at + 6 * kMinute;
        const qint64 closed = replied + kMinute;
        message(1, "agent", greeting, at);
        if (c.voice)
            message(2, "patient", u8(c.reply), replied, "audio", "ready");
        else
            message(2, "patient", u8(c.reply), replied);
        const bool escalated = QLatin1String(c.conversationStatus) == QLatin1String("escalated");
        message(3, "agent",
                escalated ? QStringLiteral("نأسف لذلك، تم تحويل ملاحظتك إلى فريق العيادة وسيتواصلون معك قريباً.")
                          : QStringLiteral("شكراً لك على ملاحظاتك، نتمنى لك دوام الصحة."),
                closed);
        // The hand-over message and the staff call both use index 4. No case in the table both
        // escalates and resolves, so they never overwrite each other.
        if (escalated)
            message(4, "system", QStringLiteral("Conversation handed over to the clinic staff."), closed + kMinute);
        if (QLatin1String(c.escalation) == QLatin1String("resolved"))
            message(4, "staff",
                    QStringLiteral("مرحباً %1، اتصلنا بك لشرح طريقة أخذ الدواء. لا تتردد بالتواصل معنا.").arg(caller),
                    closed + 2 * kHour);

        ValueMap conversation{{QStringLiteral("patientId"), visit.patientId},
                              {QStringLiteral("appointmentId"), visit.id},
                              {QStringLiteral("followUpId"), followUpId},
                              {QStringLiteral("channel"), QStringLiteral("whatsapp")},
                              {QStringLiteral("status"), QString::fromLatin1(c.conversationStatus)},
                              {QStringLiteral("awaitingReply"), false},
                              {QStringLiteral("startedAt"), ts(at)},
                              {QStringLiteral("replyDeadlineAt"), ts(at + 24 * kHour)},
                              {QStringLiteral("createdAt"), ts(at)},
                              {QStringLiteral("updatedAt"), ts(escalated ? closed + kMinute : closed)}};
        // An escalated conversation stays open, with no close reason, close time or grace period.
        // Its updatedAt is the time of the hand-over message.
        if (!escalated) {
            conversation.insert(QStringLiteral("closeReason"), QStringLiteral("feedback_collected"));
            conversation.insert(QStringLiteral("closedAt"), ts(closed));
            conversation.insert(QStringLiteral("graceUntil"), ts(closed + 30 * kMinute));
        }
        writes.set(conversationPath, conversation);

        ValueMap feedback{{QStringLiteral("followUpId"), followUpId},
                          {QStringLiteral("appointmentId"), visit.id},
                          {QStringLiteral("patientId"), visit.patientId},
                          {QStringLiteral("sentiment"), QString::fromLatin1(c.sentiment)},
                          {QStringLiteral("summary"), QString::fromLatin1(c.summary)},
                          {QStringLiteral("requiresStaffAttention"), c.attention},
                          {QStringLiteral("escalationStatus"), QString::fromLatin1(c.escalation)},
                          {QStringLiteral("createdAt"), ts(closed)},
                          {QStringLiteral("updatedAt"), ts(closed)}};
        // A rating of 0 leaves patientRating out instead of writing zero.
        if (c.rating > 0)
            feedback.insert(QStringLiteral("patientRating"), c.rating);
        if (QLatin1String(c.escalation) == QLatin1String("resolved")) {
            feedback.insert(QStringLiteral("resolvedBy"), ownerUid);
            feedback.insert(QStringLiteral("resolvedAt"), ts(closed + 2 * kHour));
        }
        writes.set(QStringLiteral("clinics/%1/feedback/fb_%2").arg(clinicId, visit.id), feedback);
        // The awaiting visit is not counted, because it has no feedback.
        ++feedbackCount;
    }
    return feedbackCount;
}

ValueMap memberDoc(const QString& uid)
{
    // The same owner membership is written into both clinics.
    return ValueMap{{QStringLiteral("role"), QStringLiteral("owner")},
                    {QStringLiteral("active"), true},
                    {QStringLiteral("userId"), uid},
                    {QStringLiteral("createdAt"), Value::serverTimestamp()},
                    {QStringLiteral("updatedAt"), Value::serverTimestamp()}};
}

} // namespace

QCoro::Task<int> seedDemo(Firestore store, CommandLine line)
{
    const AccountAdmin admin(store);
    // The demo clinic is written last, so if it exists, everything else was committed. The run
    // then stops without touching the account or its password.
    auto readClinic = store.doc(QStringLiteral("clinics/") + kClinicId).get();
    if ((co_await std::move(readClinic)).exists()) {
        printLine(QStringLiteral("The demo data is already in place (clinic %1); nothing was changed.").arg(kClinicId));
        printLine(QStringLiteral("Sign in with: %1 (only the password's hash is kept, so it cannot be shown again; "
                                 "choose a new one with: olvex-admin user set-password --email %1)")
                      .arg(kOwnerEmail));
        co_return 0;
    }

    QString password;
    if (line.has(QStringLiteral("--password-file"))) {
        QString error;
        // A missing or unreadable password file ends with exit status 1. The password read from it
        // goes through checkNewPassword, while a generated one does not.
        const std::optional<QString> fromFile = readFirstLine(line.value(QStringLiteral("--password-file")), &error);
        if (!fromFile)
            throw CommandError(error);
        password = *fromFile;
        platform::auth_detail::checkNewPassword(password);
    } else {
        password = platform::auth_detail::randomPassword();
    }

    platform::TimeZoneDatabase::initialize();
    // now is read once, so every status, follow-up and createdAt is judged against the same
    // instant.
    const qint64 now = platform::Clock::nowMicroseconds();

    // The owner account. An account left by an interrupted seed is reused and
    // given the new password, so the password printed below is the one that works.
    platform::AccountInfo owner;
    auto lookup = admin.findAccount(kOwnerEmail);
    if (const auto existing = co_await std::move(lookup)) {
        // The password is always reset on a reused account, and the account is re-enabled if it
        // was disabled.
        auto change = admin.setPassword(kOwnerEmail, password);
        owner = co_await std::move(change);
        if (owner.disabled) {
            auto enable = admin.setDisabled(kOwnerEmail, false);
            owner = co_await std::move(enable);
        }
    } else {
        auto creation = admin.createAccount(kOwnerEmail, password, {}, QStringLiteral("Demo Owner"));
        owner = co_await std::move(creation);
    }

    // Everything but the demo clinic's own document goes into the first commit, including the
    // veterinary clinic's document.
    Writes writes(store);
    writes.set(QStringLiteral("users/") + owner.uid,
               ValueMap{{QStringLiteral("uid"), owner.uid},
                        {QStringLiteral("email"), kOwnerEmail},
                        {QStringLiteral("displayName"), QStringLiteral("Demo Owner")},
                        {QStringLiteral("clinicId"), kClinicId},
                        {QStringLiteral("defaultClinicId"), kClinicId},
                        {QStringLiteral("active"), true},
                        {QStringLiteral("createdAt"), Value::serverTimestamp()},
                        {QStringLiteral("updatedAt"), Value::serverTimestamp()}});
    writes.set(QStringLiteral("clinics/%1/members/%2").arg(kClinicId, owner.uid), memberDoc(owner.uid));
    writes.set(QStringLiteral("clinics/%1/members/%2").arg(kVetClinicId, owner.uid), memberDoc(owner.uid));

    const QString clinicNameAr = QStringLiteral("عيادة أولفكس التجريبية");
    const QString vetNameAr = QStringLiteral("عيادة أولفكس البيطرية");

    // The general clinic: open Saturday to Thursday, closed on Friday.
    const QList<Person> people = addPeople(writes, kClinicId, owner.uid, 32);
    // Weekday numbers start at Monday = 1, so leaving out 5 closes Friday. 32 patients and five
    // times give 36 visits.
    const QList<Visit> visits = planVisits(QStringLiteral("demo"), people, {1, 2, 3, 4, 6, 7},
                                           {{9, 0}, {10, 30}, {12, 0}, {14, 0}, {15, 30}}, now);
    addVisits(writes, kClinicId, visits, owner.uid, now);
    const int feedback = addFollowUps(writes, kClinicId, visits, people, clinicNameAr, owner.uid, now);

    // The veterinary clinic: open Saturday to Thursday.
    const QList<Person> animals = addAnimals(writes, kVetClinicId, owner.uid);
    const QList<Visit> vetVisits =
        planVisits(QStringLiteral("vet"), animals, {1, 2, 3, 4, 6, 7}, {{10, 0}, {11, 30}, {16, 0}}, now);
    addVisits(writes, kVetClinicId, vetVisits, owner.uid, now);
    const int vetFeedback = addFollowUps(writes, kVetClinicId, vetVisits, animals, vetNameAr, owner.uid, now);

    // This document is part of the first commit, so its presence alone does not mean the seed
    // finished.
    writes.set(QStringLiteral("clinics/") + kVetClinicId,
               ValueMap{{QStringLiteral("name"), QStringLiteral("Olvex Demo Veterinary Clinic")},
                        {QStringLiteral("nameAr"), vetNameAr},
                        {QStringLiteral("clinicType"), QStringLiteral("veterinary")},
                        {QStringLiteral("communicationTone"), QStringLiteral("warm")},
                        {QStringLiteral("communicationLanguage"), QStringLiteral("ar")},
                        {QStringLiteral("timezone"), kZone},
                        {QStringLiteral("phone"), QStringLiteral("+96265512345")},
                        {QStringLiteral("whatsappUsesClinicPhone"), false},
                        {QStringLiteral("whatsappNumber"), phoneFor(500)},
                        {QStringLiteral("whatsappNumberNormalized"), whatsappDigits(phoneFor(500))},
                        {QStringLiteral("followUpTimeLocal"), QStringLiteral("16:00")},
                        {QStringLiteral("animalTypes"), ValueList{QStringLiteral("أرنب"), QStringLiteral("ببغاء")}},
                        {QStringLiteral("workingHours"), workingHours({{1, true, "10:00", "19:00"},
                                                                       {2, true, "10:00", "19:00"},
                                                                       {3, true, "10:00", "19:00"},
                                                                       {4, true, "10:00", "19:00"},
                                                                       {5, false, "10:00", "19:00"},
                                                                       {6, true, "10:00", "17:00"},
                                                                       {7, true, "10:00", "19:00"}})},
                        {QStringLiteral("active"), true},
                        {QStringLiteral("ownerId"), owner.uid},
                        {QStringLiteral("createdAt"), Value::serverTimestamp()},
                        {QStringLiteral("updatedAt"), Value::serverTimestamp()}});
    {
        // If this commit fails partway, the demo clinic document is still absent. A rerun then
        // writes every fixed id again, overwriting what was written.
        auto commit = writes.commit();
        co_await std::move(commit);
    }

    // Last: the demo clinic itself, which marks the seed as complete.
    writes.set(QStringLiteral("clinics/") + kClinicId,
               ValueMap{{QStringLiteral("name"), QStringLiteral("Olvex Demo Clinic")},
                        {QStringLiteral("nameAr"), clinicNameAr},
                        {QStringLiteral("clinicType"), QStringLiteral("general")},
                        {QStringLiteral("communicationTone"), QStringLiteral("warm")},
                        {QStringLiteral("communicationLanguage"), QStringLiteral("ar")},
                        {QStringLiteral("timezone"), kZone},
                        {QStringLiteral("phone"), QStringLiteral("+96265001234")},
                        {QStringLiteral("whatsappUsesClinicPhone"), true},
                        {QStringLiteral("whatsappNumber"), QStringLiteral("+96265001234")},
                        {QStringLiteral("whatsappNumberNormalized"), whatsappDigits(QStringLiteral("+96265001234"))},
                        {QStringLiteral("followUpTimeLocal"), QStringLiteral("16:00")},
                        {QStringLiteral("workingHours"), workingHours({{1, true, "09:00", "17:00"},
                                                                       {2, true, "09:00", "17:00"},
                                                                       {3, true, "09:00", "17:00"},
                                                                       {4, true, "09:00", "17:00"},
                                                                       {5, false, "09:00", "17:00"},
                                                                       {6, true, "09:00", "17:00"},
                                                                       {7, true, "09:00", "17:00"}})},
                        {QStringLiteral("active"), true},
                        {QStringLiteral("ownerId"), owner.uid},
                        {QStringLiteral("createdAt"), Value::serverTimestamp()},
                        {QStringLiteral("updatedAt"), Value::serverTimestamp()}});
    {
        // commit() cleared the list after the first run, so this commit writes only the demo
        // clinic's document.
        auto commit = writes.commit();
        co_await std::move(commit);
    }

    printLine(QStringLiteral("Created the clinic %1 with %2 patients, %3 appointments and %4 feedback items.")
                  .arg(kClinicId)
                  .arg(people.size())
                  .arg(visits.size())
                  .arg(feedback));
    printLine(QStringLiteral("Created the veterinary clinic %1 with %2 animals, %3 appointments and %4 feedback items.")
                  .arg(kVetClinicId)
                  .arg(animals.size())
                  .arg(vetVisits.size())
                  .arg(vetFeedback));
    // This is the only place the password is printed. A later run finds the clinic and cannot show
    // it again.
    printLine(QStringLiteral("Sign in with: %1 / %2").arg(kOwnerEmail, password));
    co_return 0;
}

} // namespace olvex_admin
