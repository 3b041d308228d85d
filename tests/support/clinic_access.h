#pragma once

// Gives a user the access every clinic repository checks before it reads or
// writes: a profile assigned to the clinic, an active membership with a role,
// and a clinic document when there is none yet (a clinic stored without an
// active flag counts as active, so an existing one is left as it is).

#include "platform/database/firestore.h"
#include "support/await.h"

#include <QCoroTask>
#include <QString>

#include <utility>

namespace olvex_test {

inline void grantClinicAccess(const platform::Firestore& store, const QString& clinicId, const QString& uid,
                              const QString& role = QStringLiteral("staff"))
{
    await(store.doc(QStringLiteral("users/") + uid)
              .set(platform::ValueMap{{QStringLiteral("uid"), uid},
                                      {QStringLiteral("defaultClinicId"), clinicId},
                                      {QStringLiteral("active"), true}}));
    await(store.doc(QStringLiteral("clinics/") + clinicId + QStringLiteral("/members/") + uid)
              .set(platform::ValueMap{{QStringLiteral("role"), role}, {QStringLiteral("active"), true}}));
    const platform::DocumentReference clinic = store.doc(QStringLiteral("clinics/") + clinicId);
    if (!await(clinic.get()).exists())
        await(clinic.set(platform::ValueMap{{QStringLiteral("active"), true}}));
}

// The code of the DatabaseException the task fails with; empty when it succeeds.
inline QString databaseFailureCode(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const platform::DatabaseException& e) {
        return e.code();
    }
    return {};
}

} // namespace olvex_test
