// Stands in for the follow-up automation service in the page tests: a second
// process on the same store file that writes feedback, conversations and
// messages as that service would.
//
//   automation_writer <store file>
//
// Reads one command a line from standard input and answers "ok" (or
// "error <message>") after the write is committed:
//   set <document path> <JSON object>
//   update <document path> <JSON object>   (the given keys only)
//   remove <document path> {}
// In the JSON, {"$us": n} is a timestamp of n microseconds since the epoch
// and {"$server": true} the server's commit time; whole numbers are integers.
#include "platform/database/firestore.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <exception>

using namespace platform;

namespace {

Value fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return Value(json.toBool());
    case QJsonValue::Double: {
        const double number = json.toDouble();
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return Value(static_cast<qint64>(number));
        return Value(number);
    }
    case QJsonValue::String:
        return Value(json.toString());
    case QJsonValue::Array: {
        ValueList list;
        for (const QJsonValue& item : json.toArray())
            list.append(fromJson(item));
        return Value(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (object.contains(QStringLiteral("$us")))
            return Value(Timestamp::fromMicrosecondsSinceEpoch(
                static_cast<qint64>(object.value(QStringLiteral("$us")).toDouble())));
        if (object.contains(QStringLiteral("$server")))
            return Value::serverTimestamp();
        ValueMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return Value(map);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Value();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 2;
    Firestore db = Firestore::open(app.arguments().at(1));
    QTextStream in(stdin);
    std::printf("ready\n");
    std::fflush(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        const qsizetype firstSpace = line.indexOf(QLatin1Char(' '));
        const qsizetype secondSpace = line.indexOf(QLatin1Char(' '), firstSpace + 1);
        if (firstSpace < 0 || secondSpace < 0) {
            std::printf("error bad command\n");
            std::fflush(stdout);
            continue;
        }
        const QString command = line.left(firstSpace);
        const QString path = line.mid(firstSpace + 1, secondSpace - firstSpace - 1);
        const QJsonDocument json = QJsonDocument::fromJson(line.mid(secondSpace + 1).toUtf8());
        try {
            const ValueMap data = fromJson(json.object()).toMap();
            auto write = command == QLatin1String("update")   ? db.doc(path).update(data)
                         : command == QLatin1String("remove") ? db.doc(path).remove()
                                                              : db.doc(path).set(data);
            olvex_test::await(std::move(write));
            std::printf("ok\n");
        } catch (const std::exception& e) {
            std::printf("error %s\n", e.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
