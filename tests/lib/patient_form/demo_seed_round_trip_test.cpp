// The demo data of olvex-admin seed-demo is data the app itself could have
// written: every seeded patient saves unchanged through the patient form, and
// each seeded clinic through the settings form and its save.
#include "screens/patients/patient_form_drawer.h"
#include "screens/settings/clinic_settings_form.h"

#include "panel_test_support.h"
#include "repositories/clinic_settings_repository.h"
#include "support/clinic_access.h"

#include <QProcess>

#include <gtest/gtest.h>

using panel_test::Outcome;
using platform::DocumentSnapshot;
using platform::ValueMap;

namespace {

class DemoSeedRoundTripTest : public panel_test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
#ifndef OLVEX_ADMIN_EXE
        GTEST_SKIP() << "olvex-admin is not built";
#else
        QProcess admin;
        admin.start(QStringLiteral(OLVEX_ADMIN_EXE),
                    {QStringLiteral("--store"), storePath(), QStringLiteral("seed-demo")});
        ASSERT_TRUE(admin.waitForFinished(120000));
        ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
#endif
    }

    QList<DocumentSnapshot> documents(const QString& collection)
    {
        return olvex_test::await(m_store.collection(collection).get()).docs();
    }
};

const QStringList kSeededClinics{QStringLiteral("demo-clinic"), QStringLiteral("demo-vet-clinic")};

TEST_F(DemoSeedRoundTripTest, EverySeededPatientSavesUnchangedThroughThePatientForm)
{
    QWidget* page = openWindow();
    int checked = 0;
    for (const QString& clinicId : kSeededClinics) {
        const bool veterinary = clinicId == QLatin1String("demo-vet-clinic");
        olvex_test::grantClinicAccess(m_store, clinicId, panel_test::kUid);
        const PatientRepository repository(clinicId, panel_test::kUid, m_store);
        for (const DocumentSnapshot& doc : documents(FirestorePaths::patients(clinicId))) {
            SCOPED_TRACE(doc.path().toStdString());
            const Patient stored = Patient::fromFirestore(doc.id(), *doc.data());
            // What the form would store if every field were saved: the same.
            const PatientFormEntries entries = patient_form::entriesFor(stored, veterinary);
            EXPECT_TRUE(patient_form::validate(entries).isEmpty());
            EXPECT_EQ(patient_form::changedFields(entries, stored), PatientFields{});
            const Patient built = patient_form::buildPatient(entries, stored);
            EXPECT_EQ(built.searchName, stored.searchName);
            EXPECT_FALSE(stored.searchName.isEmpty());
            EXPECT_EQ(built.phoneNormalized, stored.phoneNormalized);
            EXPECT_EQ(built.nameAr, stored.nameAr);
            EXPECT_EQ(built.animalName, stored.animalName);

            // And the form itself accepts it as it is.
            auto outcome = std::make_shared<Outcome<std::optional<Patient>>>();
            panel_test::runInto(showPatientFormDrawer(page, repository, stored), outcome);
            auto* form = waitFor<PatientFormDrawer>(QStringLiteral("patient-form"));
            ASSERT_NE(form, nullptr);
            ASSERT_TRUE(settle([&] { return !form->isLoading(); }));
            EXPECT_EQ(form->isVeterinary(), veterinary);
            click(QStringLiteral("patient-form-save"));
            ASSERT_TRUE(settle([&] { return outcome->done; })) << "the form refused the seeded patient";
            EXPECT_TRUE(outcome->value && *outcome->value);
            EXPECT_EQ(read(doc.path()), doc.data());
            ASSERT_TRUE(settle([&] { return find(QStringLiteral("side-panel")) == nullptr; }));
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

TEST_F(DemoSeedRoundTripTest, EachSeededClinicSavesUnchangedThroughTheSettingsForm)
{
    platform::TimeZoneDatabase::initialize();
    for (const QString& clinicId : kSeededClinics) {
        SCOPED_TRACE(clinicId.toStdString());
        const ValueMap before = *read(FirestorePaths::clinic(clinicId));
        const Clinic clinic = Clinic::fromFirestore(before);
        ClinicSettingsForm form(ClinicRole::owner);
        form.takeClinic(clinic);
        EXPECT_TRUE(form.fieldErrors().isEmpty()) << form.fieldErrors().first().toStdString();
        EXPECT_EQ(form.workingHoursErrors(true).size(), 0);
        EXPECT_FALSE(form.isDirty());

        // Every setting written from the form's values, as a save that
        // changed them all would write them: the document stays as it was.
        // An owner whose profile assigns this clinic (the demo's own owner
        // works in the first clinic only).
        const QString owner = panel_test::kUid;
        olvex_test::grantClinicAccess(m_store, clinicId, owner, QStringLiteral("owner"));
        ClinicSettingsUpdate elsewhere;
        elsewhere.phone = QStringLiteral("0");
        elsewhere.whatsappNumber = QStringLiteral("0");
        elsewhere.googleReviewUrl = QStringLiteral("0");
        elsewhere.workingHours.days.clear();
        // The baseline the save compares with is the stored clinic; a
        // baseline that differs in every setting makes it write them all.
        olvex_test::await(ClinicSettingsRepository(clinicId, m_store)
                              .updateSettings(elsewhere, form.currentValues().toUpdate(), owner));
        ValueMap after = *read(FirestorePaths::clinic(clinicId));
        after.remove(QStringLiteral("updatedAt"));
        ValueMap expected = before;
        expected.remove(QStringLiteral("updatedAt"));
        EXPECT_EQ(after, expected);
    }
}

} // namespace
