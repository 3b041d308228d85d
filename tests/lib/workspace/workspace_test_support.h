/*
 * Builds a fixture for workspace UI tests: SetUp fixes the clinic clock, opens a store in a fresh
 * temporary directory, seeds one staff account, one clinic and the kSeed appointments, then signs
 * that account in through an AuthClient over the same store. Tests call open to build the locale
 * controller, locale scope and CalendarPage and show them, then reach widgets by object name
 * through find. put and read wrap the store's asynchronous set and get with olvex_test::await, so
 * each write has finished before the next step runs. TearDown drops the scope and clears the fixed
 * clock.
 */
#pragma once

// A workspace over a temporary store: a clinic in Amman with a week of
// appointments (the week of Monday 10 March 2025), a signed-in staff account
// and the clinic clock fixed at Wednesday 12 March 2025, 10:00 in Amman.

#include "core/firebase/firestore_paths.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "platform/auth/account_admin.h"
#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "platform/database/value.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/appointments_calender_page.h"
#include "services/auth_service.h"
#include "support/await.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace workspace_test {

// Clinic id used for the clinic document, the appointments collection path and the page.
inline const QString kClinic = QStringLiteral("c1");
// Email of the seeded account; seed creates it and SetUp then signs in with it.
inline const QString kEmail = QStringLiteral("staff@clinic.test");

// Builds a wall-clock time in the Asia/Amman zone; the zone database is initialized on every call,
// so this works even as the first time code a test runs, as in SetUp where it fixes the clock.
inline platform::DateTime amman(int y, int mo, int d, int h = 0, int mi = 0)
{
    platform::TimeZoneDatabase::initialize();
    return platform::DateTime::inZone(platform::TimeZone::named(QStringLiteral("Asia/Amman")), y, mo, d, h, mi);
}

// One row of kSeed; seed turns it into a document through putAppointment, reading day, hour and
// minute as Amman wall-clock time.
struct SeedAppointment {
    const char* id;
    const char* patientName;
    int day; // of March 2025
    int hour;
    int minute;
    const char* status;
    const char* reason;
};

// The demo-like week: Monday 10 to Friday 14 March, three overlapping visits on
// Wednesday morning, and one visit in the following week.
inline const SeedAppointment kSeed[] = {
    {"a1", "Bella Hart", 10, 9, 0, "scheduled", "Vaccination"},
    {"a2", "Omar Said", 11, 11, 0, "scheduled", "Dental cleaning"},
    {"a3", "Lina Noor", 12, 9, 0, "scheduled", "Check-up"},
    {"a4", "Sami Haddad", 12, 9, 0, "confirmed", "Consultation"},
    {"a5", "Rana Aziz", 12, 9, 30, "cancelled", "Follow-up"},
    {"a6", "Bella Hart", 13, 14, 0, "scheduled", "Booster"},
    {"a7", "Yousef Kamal", 14, 16, 0, "noShow", ""},
    {"a8", "Bella Hart", 17, 10, 0, "scheduled", "Review"},
};

// Each test gets a fresh fixture, so a fresh temporary directory, store and session; writes made
// in one test never reach another.
class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppFonts::ensureLoaded();
        // The clock is fixed before anything else runs, so the page later sees a known current
        // time inside the seeded week.
        platform::Clock::setFixed(amman(2025, 3, 12, 10, 0));
        m_storePath = m_dir.path() + QStringLiteral("/clinic.olvexdb");
        m_store = platform::Firestore::open(m_storePath);
        seed();
        // Session and outbox files live in the same temporary directory, which is removed with the
        // fixture.
        const platform::AuthClient::Options options{m_dir.path() + QStringLiteral("/session"),
                                                    m_dir.path() + QStringLiteral("/outbox")};
        m_auth = std::make_unique<platform::AuthClient>(m_store, options);
        // Sign-in comes after seed because the account it uses is created there.
        olvex_test::await(m_auth->signInWithEmailAndPassword(kEmail, QStringLiteral("correct horse battery")));
    }

    void TearDown() override
    {
        // The scope and its widgets go while the fixed clock is still in place; an empty source
        // then replaces that clock.
        m_scope.reset();
        platform::Clock::setSource({});
    }

    void put(const QString& path, const platform::ValueMap& data) { olvex_test::await(m_store.doc(path).set(data)); }
    platform::DocumentSnapshot read(const QString& path) { return olvex_test::await(m_store.doc(path).get()); }
    // Example: appointmentPath("a1") is the clinic's appointments collection path followed by /a1.
    static QString appointmentPath(const QString& id) { return FirestorePaths::appointments(kClinic) + "/" + id; }

    // The account is created first because grantClinicAccess needs its uid.
    void seed()
    {
        const platform::AccountInfo account = olvex_test::await(
            platform::AccountAdmin(m_store).createAccount(kEmail, QStringLiteral("correct horse battery")));
        m_uid = account.uid;
        put(FirestorePaths::clinic(kClinic), platform::ValueMap{{"name", "Demo Clinic"},
                                                                {"nameAr", QStringLiteral("عيادة العرض")},
                                                                {"timezone", "Asia/Amman"},
                                                                {"followUpTimeLocal", "16:00"},
                                                                {"active", true}});
        olvex_test::grantClinicAccess(m_store, kClinic, m_uid);
        for (const SeedAppointment& s : kSeed)
            putAppointment(QString::fromLatin1(s.id), QString::fromUtf8(s.patientName),
                           amman(2025, 3, s.day, s.hour, s.minute), QString::fromLatin1(s.status),
                           QString::fromUtf8(s.reason));
    }

    // Writes one appointment document. The end is start plus minutes, so a visit at 9:30 with the
    // default 60 ends at 10:30; the patient id comes from the document id, for example p-a1.
    void putAppointment(const QString& id, const QString& name, const platform::DateTime& start,
                        const QString& status = QStringLiteral("scheduled"), const QString& reason = {},
                        int minutes = 60)
    {
        platform::ValueMap data{{"patientId", "p-" + id},
                                {"patient_name", name},
                                {"startAt", platform::Timestamp::fromDateTime(start)},
                                {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::minutes(minutes)))},
                                {"timezone", "Asia/Amman"},
                                {"status", status},
                                {"type", "Consultation"},
                                {"schemaVersion", 2}};
        // An empty reason writes no title field at all, as for a7.
        if (!reason.isEmpty())
            data.insert("title", reason);
        put(appointmentPath(id), data);
    }

    // The workspace inside a locale scope and the theme, shown at a size.
    CalendarPage* open(QSize size = {1280, 720}, const QString& language = QStringLiteral("en"),
                       ClinicRole role = ClinicRole::staff)
    {
        // A new controller on each call; a language other than en is applied before the scope is
        // built, so the page is created in that locale.
        m_controller = std::make_unique<AppLocaleController>();
        if (language != QLatin1String("en"))
            olvex_test::await(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        auto* page =
            new CalendarPage(kClinic, QStringLiteral("Demo Clinic"), role, FirebaseAuthService(*m_auth), m_store);
        m_scope->setContent(page);
        m_scope->resize(size);
        m_scope->show();
        // A failed exposure is only recorded by EXPECT, so the page is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_scope.get()));
        return page;
    }

    template <class T = QWidget>
    T* find(const QString& key) const
    {
        return m_scope ? m_scope->findChild<T*>(key) : nullptr;
    }

    QTemporaryDir m_dir;
    // Path of the store file inside the temporary directory.
    QString m_storePath;
    platform::Firestore m_store;
    // Uid of the seeded account, set in seed.
    QString m_uid;
    std::unique_ptr<platform::AuthClient> m_auth;
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
};

} // namespace workspace_test
