#pragma once

// The one patient search of the directory and the booking panel's selector.
// A query of at least three digits (blanks, brackets, "+", "-" and "." aside)
// searches phone numbers; anything else searches names, animal fields and the
// e-mail address.

#include "models/patient.h"

#include <QList>
#include <QString>

// The patients that match, in their given order.
QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query);

bool patientMatchesQuery(const Patient& patient, const QString& query);
