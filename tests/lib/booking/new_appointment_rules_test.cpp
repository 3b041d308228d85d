/*
 * Checks the rules behind the new-appointment form: reason length, the bookable date window, the
 * time list, the order of time checks, the overlap notice, patient search options and the record
 * that a booking produces. Small helpers build a clinic-zone time, an already stored one-hour
 * appointment, a named patient, and an optional text, so that each test can be a table of inputs
 * and expected outputs. The tests share no state. Each test calls the booking functions directly
 * with fixed clocks and never reads the real time.
 */
#include "screens/booking/new_appointment_rules.h"

#include "core/localization/app_localizations.h"

#include <gtest/gtest.h>

#include <chrono>

using platform::DateTime;

namespace {

// The zone database is initialized before the zone is named, on every call, so any test can use
// this helper first.
DateTime clinicTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    platform::TimeZoneDatabase::initialize();
    return DateTime::inZone(platform::TimeZone::named(QStringLiteral("Asia/Amman")), y, mo, d, h, mi, s);
}

// An appointment on the day starting `startMinutes` after 08:00, one hour long.
AppointmentData stored(const QString& id, const DateTime& day, int startMinutes,
                       const QString& status = QStringLiteral("scheduled"))
{
    AppointmentData data;
    data.id = id;
    data.status = status;
    data.startMinutes = startMinutes;
    data.date = day;
    // Minutes past 59 are passed straight through: startMinutes 150 gives the 10:30 start noted
    // beside entry c below.
    data.start = DateTime::utc(day.year(), day.month(), day.day(), 8, startMinutes);
    data.end = data.start->add(std::chrono::minutes(60));
    return data;
}

Patient patientNamed(const QString& id, const QString& first, bool active = true)
{
    Patient patient;
    patient.id = id;
    patient.firstName = first;
    patient.lastName = QStringLiteral("Haddad");
    // The search name is built the same way the real index expects, so the lowercase query "sara"
    // finds these patients.
    patient.searchName = Patient::normalizeSearchName(first, patient.lastName);
    patient.active = active;
    return patient;
}

// A null pointer in a case table means "no error expected" and becomes nullopt; any other pointer
// is read as UTF-8.
std::optional<QString> text(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

} // namespace

// Blank and whitespace-only reasons pass, and surrounding whitespace is not counted: 500 x's
// padded with spaces and a newline still pass, while 501 x's fail.
TEST(BookingRules, Reason)
{
    const struct {
        QString reason;
        bool accepted;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("     "), true},
        {QString(500, QLatin1Char('x')), true},
        {QStringLiteral("  ") + QString(500, QLatin1Char('x')) + QStringLiteral("\n "), true},
        {QString(501, QLatin1Char('x')), false},
    };
    for (const auto& c : cases) {
        const auto message = validateAppointmentReason(c.reason);
        // On failure the reason's length is printed, because printing the whole 500-character
        // string would be unreadable.
        EXPECT_EQ(!message.has_value(), c.accepted) << c.reason.size();
        if (message) {
            EXPECT_EQ(*message, QStringLiteral("Use 500 characters or fewer."));
        }
    }
}

TEST(BookingRules, DatePickerRange)
{
    const struct {
        QDate today;
        QDate last;
    } cases[] = {
        {QDate(2025, 3, 10), QDate(2027, 3, 10)},
        // 29 February two years on does not exist: the month's last day.
        {QDate(2028, 2, 29), QDate(2030, 2, 28)},
        {QDate(2026, 2, 28), QDate(2028, 2, 28)},
        {QDate(2025, 12, 31), QDate(2027, 12, 31)},
    };
    // The window starts today and ends on the same month and day two years on.
    for (const auto& c : cases) {
        const booking::DateRange range = booking::bookableDateRange(c.today);
        EXPECT_EQ(range.first, c.today);
        EXPECT_EQ(range.last, c.last) << c.today.toString(Qt::ISODate).toStdString();
    }
    // The picker opens on the later of the two dates: 9 March with first day 10 March gives 10
    // March, and 12 March stays 12 March.
    EXPECT_EQ(booking::datePickerInitialDate(QDate(2025, 3, 9), QDate(2025, 3, 10)), QDate(2025, 3, 10));
    EXPECT_EQ(booking::datePickerInitialDate(QDate(2025, 3, 12), QDate(2025, 3, 10)), QDate(2025, 3, 12));
}

TEST(BookingRules, TimeListAndExactTimeStart)
{
    const QStringList offered{QStringLiteral("09:00 AM"), QStringLiteral("09:30 AM")};
    // A selection that is absent or already offered leaves the list unchanged.
    EXPECT_EQ(booking::timeListItems(offered, std::nullopt), offered);
    EXPECT_EQ(booking::timeListItems(offered, QStringLiteral("09:30 AM")), offered);
    // A selected time missing from the offered list is put in front, so the current choice is
    // always visible.
    EXPECT_EQ(booking::timeListItems(offered, QStringLiteral("07:15 PM")),
              (QStringList{QStringLiteral("07:15 PM"), QStringLiteral("09:00 AM"), QStringLiteral("09:30 AM")}));
    EXPECT_EQ(booking::timeListItems({}, std::nullopt), QStringList());

    // With no time, or text that cannot be read as a time, the picker starts at 09:00.
    EXPECT_EQ(booking::exactTimePickerStart(std::nullopt), QTime(9, 0));
    EXPECT_EQ(booking::exactTimePickerStart(QStringLiteral("soon")), QTime(9, 0));
    // The 12-hour label is converted: 01:45 PM becomes 13:45, and 12:00 AM becomes midnight.
    EXPECT_EQ(booking::exactTimePickerStart(QStringLiteral("01:45 PM")), QTime(13, 45));
    EXPECT_EQ(booking::exactTimePickerStart(QStringLiteral("12:00 AM")), QTime(0, 0));
}

TEST(BookingRules, TimeChecksInOrder)
{
    // Open 08:00 to 18:00 every day; the clinic's clock reads 09:30:20 on
    // Monday 10 March 2025.
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    // The seconds matter here: 09:30:20 is already past a 09:30 start.
    const DateTime now = clinicTime(2025, 3, 10, 9, 30, 20);
    const DateTime today = DateTime::local(2025, 3, 10);
    const DateTime tomorrow = DateTime::local(2025, 3, 11);
    const char* noTimes = "No times are left on this day. Choose another date.";
    const char* outside = "The full appointment must be within clinic working hours.";
    const char* future = "Choose a time in the future.";
    const struct {
        DateTime day;
        std::optional<QString> slot;
        const char* message;
    } cases[] = {
        {today, std::nullopt, noTimes},
        {today, QStringLiteral("10:00 AM"), nullptr},
        {today, QStringLiteral("05:00 PM"), nullptr},
        {today, QStringLiteral("05:30 PM"), outside},
        {today, QStringLiteral("07:15 PM"), outside},
        // Outside the hours and past: the hours speak first.
        {today, QStringLiteral("07:00 AM"), outside},
        // The slot's start equals the clinic's current minute.
        {today, QStringLiteral("09:30 AM"), future},
        {today, QStringLiteral("09:00 AM"), future},
        {today, QStringLiteral("09:31 AM"), nullptr},
        {tomorrow, QStringLiteral("08:00 AM"), nullptr},
        {DateTime::local(2025, 3, 9), QStringLiteral("04:00 PM"), future},
    };
    // The expected text goes through text(), so a null message means bookingTimeError must return
    // nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(booking::bookingTimeError(c.day, c.slot, now, hours), text(c.message))
            << c.day.day() << " " << c.slot.value_or(QStringLiteral("-")).toStdString();

    // A closed day admits nothing.
    ClinicWorkingHours closedTuesday = hours;
    // The days are indexed by weekday number, so 2 is Tuesday, the day of "tomorrow". A closed day
    // gives the working-hours message rather than the "no times left" one.
    closedTuesday.days[2].enabled = false;
    EXPECT_EQ(booking::bookingTimeError(tomorrow, QStringLiteral("10:00 AM"), now, closedTuesday), text(outside));
}

TEST(BookingRules, OverlapNotice)
{
    const DateTime day = DateTime::local(2025, 3, 10);
    const DateTime otherDay = DateTime::local(2025, 3, 11);
    // The cases below treat the new booking as one hour long. At 09:45 it runs to 10:45, so it
    // meets a and c; b is cancelled and d is on another day.
    const QList<AppointmentData> existing{
        stored(QStringLiteral("a"), day, 60),                               // 09:00-10:00
        stored(QStringLiteral("b"), day, 120, QStringLiteral("cancelled")), // 10:00-11:00, cancelled
        stored(QStringLiteral("c"), day, 150),                              // 10:30-11:30
        stored(QStringLiteral("d"), otherDay, 60),
    };
    // The plural text keeps its {count} placeholder unformatted, and the count travels beside it
    // in the notice.
    const QString one = QStringLiteral("1 other appointment is booked at this time. Same-time bookings are allowed.");
    const QString many =
        QStringLiteral("{count} other appointments are booked at this time. Same-time bookings are allowed.");
    const struct {
        std::optional<QString> slot;
        std::optional<booking::OverlapNotice> notice;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("08:00 AM"), std::nullopt},
        {QStringLiteral("09:30 AM"), booking::OverlapNotice{one, 1}},
        {QStringLiteral("09:45 AM"), booking::OverlapNotice{many, 2}},
        // Starts as the 09:00 one ends; the cancelled one does not count.
        {QStringLiteral("10:00 AM"), booking::OverlapNotice{one, 1}},
        {QStringLiteral("11:00 AM"), booking::OverlapNotice{one, 1}},
        {QStringLiteral("11:30 AM"), std::nullopt},
    };
    // 08:00 ends exactly when a starts, so it gets no notice. 11:30 starts as c ends, so it gets
    // none either.
    for (const auto& c : cases)
        EXPECT_EQ(booking::overlapNotice(existing, day, c.slot), c.notice)
            << c.slot.value_or(QStringLiteral("-")).toStdString();

    const auto notice = booking::overlapNotice(existing, day, QStringLiteral("09:45 AM"));
    ASSERT_TRUE(notice);
    // The placeholder is filled with the English catalogue to show how the notice is finally
    // rendered.
    EXPECT_EQ(AppLocalizations::english().format(notice->text, {{QStringLiteral("count"), notice->count}}),
              QStringLiteral("2 other appointments are booked at this time. Same-time bookings are allowed."));
}

TEST(BookingRules, PatientOptionsAndCountLine)
{
    QList<Patient> patients;
    for (int i = 0; i < 10; ++i)
        patients.append(patientNamed(QStringLiteral("s%1").arg(i), QStringLiteral("Sara")));
    // The inactive patient sits among the active ones, at index 3, so the test shows that
    // filtering removes it without disturbing the order.
    patients.insert(3, patientNamed(QStringLiteral("gone"), QStringLiteral("Sara"), false));
    patients.append(patientNamed(QStringLiteral("omar"), QStringLiteral("Omar")));

    // Only the inactive patient is dropped, leaving 10 Saras and Omar, 11 in all.
    PatientSearchIndex index(booking::activePatients(patients));
    EXPECT_EQ(index.patients().size(), 11);
    // The total counts every match, while the shown list stops at eight.
    const booking::PatientOptions many = booking::patientOptions(index, QStringLiteral("sara"));
    EXPECT_EQ(many.total, 10);
    ASSERT_EQ(many.shown.size(), 8);
    // The shown matches keep the input order, s0 to s7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(many.shown.at(i).id, QStringLiteral("s%1").arg(i));

    const booking::PatientOptions one = booking::patientOptions(index, QStringLiteral("omar"));
    EXPECT_EQ(one.total, 1);
    ASSERT_EQ(one.shown.size(), 1);
    EXPECT_EQ(one.shown.first().id, QStringLiteral("omar"));
    EXPECT_EQ(booking::patientOptions(index, QStringLiteral("nobody")).total, 0);

    // The count line appears only when fewer are shown than matched. The boolean selects the
    // Arabic wording.
    EXPECT_EQ(booking::patientCountLine(8, 10, false),
              QString::fromUtf8("Showing 8 of 10 — keep typing to narrow the list."));
    EXPECT_EQ(booking::patientCountLine(8, 10, true), QString::fromUtf8("8 من 10 — واصل الكتابة لتضييق القائمة."));
    // When every match is shown, the line is empty in both languages.
    EXPECT_EQ(booking::patientCountLine(8, 8, false), QString());
    EXPECT_EQ(booking::patientCountLine(1, 1, true), QString());
}

TEST(BookingRules, BookingData)
{
    Patient patient = patientNamed(QStringLiteral("p7"), QStringLiteral("Lina"));
    patient.nameAr = QStringLiteral("لينا حداد");
    const AppointmentData data =
        booking::bookingData(patient, QStringLiteral("Follow-up"), QStringLiteral("  back pain "),
                             DateTime::local(2025, 3, 12), QStringLiteral("01:30 PM"));
    // A new booking has no id yet.
    EXPECT_EQ(data.id, QString());
    // Day indices count from Monday as 0.
    EXPECT_EQ(data.dayIndex, 2); // Wednesday
    // The Arabic name set on the patient is the one used as patientName here.
    EXPECT_EQ(data.patientName, QStringLiteral("لينا حداد"));
    EXPECT_EQ(data.type, QStringLiteral("Follow-up"));
    // The reason is trimmed before it is stored.
    EXPECT_EQ(data.reason, QStringLiteral("back pain"));
    // startMinutes counts from 08:00: 13:30 is 330 minutes after it.
    EXPECT_EQ(data.startMinutes, 330);
    EXPECT_EQ(data.time, QStringLiteral("01:30 PM"));
    ASSERT_TRUE(data.date);
    EXPECT_EQ(*data.date, DateTime::local(2025, 3, 12));
    // Neither start nor end instant is set; only the day and the label are stored.
    EXPECT_FALSE(data.start || data.end);
    EXPECT_EQ(data.patientId, QStringLiteral("p7"));
    EXPECT_EQ(data.status, QStringLiteral("scheduled"));
    EXPECT_EQ(data.schemaVersion, 1);

    // A time before 08:00 counts back from it.
    EXPECT_EQ(booking::bookingData(patient, QStringLiteral("Screening"), QString(), DateTime::local(2025, 3, 16),
                                   QStringLiteral("07:30 AM"))
                  .startMinutes,
              -30);

    QStringList values;
    // Each option is joined as value=label, so one list compares both. Only Follow-up has a label
    // that differs from its value.
    for (const auto& option : booking::appointmentTypeOptions())
        values.append(option.value + QLatin1Char('=') + option.label);
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("Consultation=Consultation"), QStringLiteral("Check-up=Check-up"),
                           QStringLiteral("Follow-up=Follow-up visit"), QStringLiteral("Screening=Screening")}));
    EXPECT_EQ(booking::defaultAppointmentType(), QStringLiteral("Consultation"));
}
