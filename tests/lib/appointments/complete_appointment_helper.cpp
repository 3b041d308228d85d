// A second store client for the concurrency test: opens the store file given
// on the command line, prints "ready", waits for a line on standard input and
// then completes the appointment. Prints "ok" or "<kind>: <message>".
//
//   complete_appointment_helper <store file> <clinicId> <actorUid> <appointmentId>

#include "core/errors.h"
#include "repositories/appointment_repository.h"

#include <QCoreApplication>
#include "support/await.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s <store file> <clinicId> <actorUid> <appointmentId>\n", argv[0]);
        return 2;
    }
    platform::TimeZoneDatabase::initialize();
    const platform::Firestore store = platform::Firestore::open(args.at(1));
    const AppointmentRepository repo(args.at(2), args.at(3), store);

    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line))
        return 3;

    QString outcome = QStringLiteral("ok");
    try {
        olvex_test::await(repo.changeAppointmentStatus(args.at(4), AppointmentStatus::completed), 60s);
    } catch (const InvalidAppointmentTransition& e) {
        outcome = QStringLiteral("transition: ") + e.message();
    } catch (const StateError& e) {
        outcome = QStringLiteral("state: ") + e.message();
    } catch (const platform::DatabaseException& e) {
        outcome = QStringLiteral("database: ") + QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        outcome = QStringLiteral("other: ") + QString::fromStdString(e.what());
    }
    std::printf("%s\n", outcome.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
