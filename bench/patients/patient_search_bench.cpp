// The patient search as a user types, over a clinic of 1,000 and of 100,000
// patients:
//   legacy/<typing>   the search as it was: every keystroke lower-cases and
//                     regex-normalises every patient's text and copies each match
//   index/<typing>    PatientSearchIndex: the text prepared once, each
//                     keystroke narrowing the previous matches
//   paste/<typing>    the index asked the whole query at once (nothing to narrow)
//   oneShot/<typing>  filterPatients as it is now, preparing every patient per call
//   prepare           PatientSearchIndex::setPatients, once per list of the stream
// <typing> is an English name, an Arabic name or a phone number typed one
// character at a time; "per_key" is the time of one keystroke on average.
// A table of the slowest single keystroke follows.
//
// Before timing, every keystroke's result of the index is checked against the
// legacy search; a difference stops the run.
//
// Run: patient_search_bench [--benchmark_filter=...]

#include "core/utils/patient_search.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The search before the index, kept as it was to compare with.
namespace legacy {

const QRegularExpression& whitespaceRun()
{
    // thread_local compiles the pattern once per thread and reuses it on later calls.
    thread_local const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& phoneSeparators()
{
    // The characters that may sit between the digits of a phone query: whitespace, parentheses,
    // plus, hyphen and dot.
    thread_local const QRegularExpression re(QStringLiteral("[\\s()+\\-.]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Keeps only the ASCII digits 0 to 9, in their original order.
QString digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// Drops leading zeros: "0791" becomes "791" and "000" becomes an empty string.
QString withoutLeadingZeros(const QString& digits)
{
    qsizetype i = 0;
    while (i < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

// Uses phoneNormalized when it is present and phone otherwise, and tries a plain digit substring
// first. If that fails and the query still has three or more digits after leading zeros are
// stripped, it retries with leading zeros stripped from both sides. Example: the patient
// "+962791234567" does not contain "0791234567", but it does contain "791234567".
bool matchesPhone(const Patient& patient, const QString& queryDigits)
{
    const std::optional<QString>& source = patient.phoneNormalized ? patient.phoneNormalized : patient.phone;
    if (!source)
        return false;
    const QString patientDigits = digitsOf(*source);
    if (patientDigits.isEmpty())
        return false;
    if (patientDigits.contains(queryDigits))
        return true;
    const QString trimmedQuery = withoutLeadingZeros(queryDigits);
    if (trimmedQuery.size() < 3)
        return false;
    return withoutLeadingZeros(patientDigits).contains(trimmedQuery);
}

// Prepared once per search rather than once per patient. Phone mode requires at least three digits
// and nothing other than separators: "(079) 123" qualifies, while "sara1 haddad" (one digit) and
// "07" (two digits) fall back to name matching.
struct PreparedQuery {
    QString text;
    QStringList words;
    QString phoneDigits;
    bool phoneMode = false;

    explicit PreparedQuery(const QString& query)
        : text(query.trimmed().toLower()), words(text.split(whitespaceRun(), Qt::SkipEmptyParts))
    {
        QString compact = text;
        compact.remove(phoneSeparators());
        const QString digits = digitsOf(text);
        phoneMode = digits.size() >= 3 && compact == digits;
        if (phoneMode)
            phoneDigits = digits;
    }
};

// Tries three matches in order: the whole query as a substring of the joined name fields, every
// query word as the prefix of some name word, and the query within the e-mail address. Example:
// "ahmad sara" fails the first test but passes the second against "sara ahmad".
bool matchesName(const Patient& patient, const PreparedQuery& query)
{
    const QStringList fields{patient.firstName, patient.lastName, patient.nameAr.value_or(QString()),
                             patient.animalName.value_or(QString()), patient.animalType.value_or(QString())};
    // Missing optional fields join as empty strings, which leaves stray spaces; the next two lines
    // collapse and trim them.
    QString text = fields.join(QLatin1Char(' ')).toLower();
    text.replace(whitespaceRun(), QStringLiteral(" "));
    text = text.trimmed();
    if (text.contains(query.text))
        return true;
    const QStringList textWords = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto beginsSomeWord = [&textWords](const QString& word) {
        return std::any_of(textWords.cbegin(), textWords.cend(),
                           [&word](const QString& candidate) { return candidate.startsWith(word); });
    };
    // The emptiness check is needed because all_of over an empty list is true and would match
    // every patient.
    if (!query.words.isEmpty() && std::all_of(query.words.cbegin(), query.words.cend(), beginsSomeWord))
        return true;
    const QString email = patient.email.value_or(QString()).toLower();
    return !email.isEmpty() && email.contains(query.text);
}

// An empty query returns every patient. Otherwise each patient is tested by phone or by name,
// depending on the query, and each match is copied in list order.
QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query)
{
    const PreparedQuery prepared(query);
    QList<Patient> result;
    for (const Patient& patient : patients) {
        const bool match = prepared.text.isEmpty() || (prepared.phoneMode ? matchesPhone(patient, prepared.phoneDigits)
                                                                          : matchesName(patient, prepared));
        if (match)
            result.append(patient);
    }
    return result;
}

} // namespace legacy

// A clinic's patients: English names for all, Arabic names for most, a
// Jordanian mobile number for nearly all, some e-mail addresses and animals.
QList<Patient> clinic(int count)
{
    static const char* const first[] = {"Sara", "Omar",   "Ahmad", "Lina", "Sami",  "Rami",  "Hala",  "Samir", "Yousef",
                                        "Noor", "Khaled", "Rana",  "Hadi", "Dana",  "Tariq", "Mona",  "Ali",   "Maya",
                                        "Ziad", "Salma",  "Fadi",  "Reem", "Basel", "Lama",  "Nabil", "Aseel"};
    static const char* const last[] = {"Ahmad", "Khaled",  "Haddad", "Saleh",   "Al Amin", "Nasser", "Odeh",  "Hamdan",
                                       "Qasem", "Mansour", "Shami",  "Barakat", "Jaber",   "Zoubi",  "Masri", "Tamimi"};
    static const char* const arabicFirst[] = {"أحمد", "سارة", "إسراء", "آمال", "عمر",  "احمد", "لينا",
                                              "سامي", "هالة", "يوسف",  "نور",  "خالد", "رنا",  "إبراهيم"};
    static const char* const arabicLast[] = {"الخطيب", "حداد", "صالح", "الأمين", "ناصر", "عودة", "حمدان", "قاسم"};
    static const char* const animals[] = {"Bella", "Max", "Luna", "Simba", "Mishmish"};

    // A fixed seed makes every run, and both clinics, come out the same. Each call to pick draws
    // one number, so the list depends on the order of the calls.
    std::mt19937 random(20261216);
    const auto pick = [&random](const auto& list) { return QString::fromUtf8(list[random() % std::size(list)]); };
    QList<Patient> patients;
    patients.reserve(count);
    for (int i = 0; i < count; ++i) {
        Patient p{.id = QString::number(i), .firstName = pick(first), .lastName = pick(last)};
        // The shares are about 70% Arabic names, 90% phones, 40% e-mail addresses and 10% animals.
        if (random() % 10 < 7)
            p.nameAr = pick(arabicFirst) + QLatin1Char(' ') + pick(arabicLast);
        if (random() % 10 < 9) {
            // The number is "+9627", then 7, 8 or 9, then a seven-digit number between 1,000,000
            // and 9,999,999.
            const QString number =
                QStringLiteral("+9627%1%2").arg(7 + random() % 3).arg(1'000'000 + random() % 9'000'000);
            p.phone = number;
            p.phoneNormalized = number;
        }
        if (random() % 10 < 4)
            p.email = p.firstName.toLower() + QLatin1Char('.') + QString::number(i) + QStringLiteral("@example.com");
        if (random() % 10 == 0) {
            p.animalName = pick(animals);
            p.animalType = random() % 2 ? QStringLiteral("قطة") : QStringLiteral("كلب");
        }
        patients.append(p);
    }
    // The patient the typing below looks for, halfway down the list.
    Patient& sought = patients[count / 2];
    // Overwriting the patient at count / 2 (index 500 or 50,000) guarantees that each typing finds
    // at least this patient.
    sought.firstName = QStringLiteral("Sara");
    sought.lastName = QStringLiteral("Ahmad");
    sought.nameAr = QStringLiteral("أحمد الخطيب");
    sought.phone = QStringLiteral("+962791234567");
    sought.phoneNormalized = sought.phone;
    return patients;
}

const QList<Patient>& clinicOf(int count)
{
    // Both statics are built on the first call, whatever size was asked for. Any count other than
    // 1,000 returns the large clinic.
    static QList<Patient> small = clinic(1'000);
    static QList<Patient> large = clinic(100'000);
    return count == 1'000 ? small : large;
}

struct Typing {
    const char* name;
    const char* text;
    // Set for the typing whose results may be a superset of the legacy results, because alef forms
    // are folded.
    bool foldsAlef = false;
};

const Typing typings[] = {
    {"name", "sara ahmad"},
    {"arabicName", "احمد الخطيب", true},
    {"digits", "0791234567"},
};

// Returns each prefix in UTF-16 code units: "sara" gives "s", "sa", "sar" and "sara".
QStringList keystrokes(const char* text)
{
    const QString full = QString::fromUtf8(text);
    QStringList steps;
    for (qsizetype n = 1; n <= full.size(); ++n)
        steps.append(full.left(n));
    return steps;
}

void perKeystroke(benchmark::State& state, qsizetype keys)
{
    // An iteration-invariant rate gives keystrokes per second over the timed iterations, and
    // kInvert turns this into seconds per keystroke.
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void legacyTyping(benchmark::State& state, const char* text)
{
    const QList<Patient>& patients = clinicOf(static_cast<int>(state.range(0)));
    const QStringList steps = keystrokes(text);
    for (auto _ : state) {
        for (const QString& query : steps)
            benchmark::DoNotOptimize(legacy::filterPatients(patients, query));
    }
    perKeystroke(state, steps.size());
}

void indexTyping(benchmark::State& state, const char* text)
{
    // The index is built outside the timed loop, so preparation is not counted here.
    PatientSearchIndex index(clinicOf(static_cast<int>(state.range(0))));
    const QStringList steps = keystrokes(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.search(QString())); // a cleared field: nothing to narrow from
        for (const QString& query : steps)
            benchmark::DoNotOptimize(index.search(query));
    }
    perKeystroke(state, steps.size());
}

void pasteQuery(benchmark::State& state, const char* text)
{
    PatientSearchIndex index(clinicOf(static_cast<int>(state.range(0))));
    const QString query = QString::fromUtf8(text);
    for (auto _ : state) {
        // Each iteration resets the index and then asks the whole query, so no narrowing from an
        // earlier query can help.
        benchmark::DoNotOptimize(index.search(QString()));
        benchmark::DoNotOptimize(index.search(query));
    }
}

void oneShotTyping(benchmark::State& state, const char* text)
{
    const QList<Patient>& patients = clinicOf(static_cast<int>(state.range(0)));
    const QStringList steps = keystrokes(text);
    for (auto _ : state) {
        for (const QString& query : steps)
            benchmark::DoNotOptimize(filterPatients(patients, query));
    }
    perKeystroke(state, steps.size());
}

void prepare(benchmark::State& state)
{
    const QList<Patient>& patients = clinicOf(static_cast<int>(state.range(0)));
    // Only setPatients is timed; it is called again on the same index in every iteration.
    PatientSearchIndex index;
    for (auto _ : state)
        index.setPatients(patients);
}

QStringList idsOf(const QList<Patient>& patients)
{
    QStringList ids;
    for (const Patient& p : patients)
        ids.append(p.id);
    return ids;
}

// Typing, deleting and typing again gives the one-shot search's results at
// every step, and the legacy results wherever no alef form is involved (with
// them the search now finds more: "احمد" finds "أحمد").
bool sameResults()
{
    for (const int count : {1'000, 100'000}) {
        const QList<Patient>& patients = clinicOf(count);
        PatientSearchIndex index(patients);
        for (const Typing& typing : typings) {
            QStringList steps = keystrokes(typing.text);
            // Appends the prefixes again, shortest last: "abc" becomes a, ab, abc, ab, a. This
            // checks the index when the query shrinks as well as when it grows.
            for (qsizetype n = steps.size() - 2; n >= 0; --n)
                steps.append(steps.at(n));
            for (const QString& query : std::as_const(steps)) {
                const QStringList found = idsOf(index.filter(query));
                const QStringList legacyFound = idsOf(legacy::filterPatients(patients, query));
                const bool agrees =
                    typing.foldsAlef
                        ? std::includes(found.cbegin(), found.cend(), legacyFound.cbegin(), legacyFound.cend(),
                                        [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); })
                        : found == legacyFound;
                // For every typing, the index must also equal filterPatients exactly.
                if (!agrees || found != idsOf(filterPatients(patients, query))) {
                    std::fprintf(stderr, "results differ for \"%s\" at %d patients\n", qPrintable(query), count);
                    return false;
                }
            }
        }
    }
    return true;
}

// The slowest single keystroke of each typing, as the median over a few runs.
void slowestKeystrokes()
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    constexpr int runs = 9;
    // Nine runs are made, so the median of each keystroke is the fifth smallest time.
    std::printf("\nslowest keystroke (median of %d runs), ms\n%-12s %9s %12s %12s %8s\n", runs, "typing", "patients",
                "legacy", "index", "matches");
    for (const Typing& typing : typings) {
        for (const int count : {1'000, 100'000}) {
            const QList<Patient>& patients = clinicOf(count);
            const QStringList steps = keystrokes(typing.text);
            std::vector<std::vector<double>> legacyTimes(steps.size()), indexTimes(steps.size());
            PatientSearchIndex index(patients);
            for (int run = 0; run < runs; ++run) {
                (void)index.search(QString());
                // The index search and the legacy search alternate on each keystroke, so both see
                // the same machine conditions.
                for (qsizetype k = 0; k < steps.size(); ++k) {
                    auto start = Clock::now();
                    benchmark::DoNotOptimize(index.search(steps.at(k)));
                    indexTimes[k].push_back(ms(Clock::now() - start));
                    start = Clock::now();
                    benchmark::DoNotOptimize(legacy::filterPatients(patients, steps.at(k)));
                    legacyTimes[k].push_back(ms(Clock::now() - start));
                }
            }
            const auto median = [](std::vector<double> v) {
                // nth_element places the middle value at v.size() / 2, which is index 4 of 9,
                // without sorting the whole vector.
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                return v[v.size() / 2];
            };
            double slowestLegacy = 0;
            double slowestIndex = 0;
            for (qsizetype k = 0; k < steps.size(); ++k) {
                slowestLegacy = std::max(slowestLegacy, median(legacyTimes[k]));
                slowestIndex = std::max(slowestIndex, median(indexTimes[k]));
            }
            // The matches column is the result count for the complete query.
            std::printf("%-12s %9d %12.3f %12.3f %8lld\n", typing.name, count, slowestLegacy, slowestIndex,
                        static_cast<long long>(index.search(steps.last()).size()));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A disagreement ends the program with status 1 before any benchmark is registered.
    if (!sameResults())
        return 1;

    for (const Typing& typing : typings) {
        const std::string name = typing.name;
        const char* text = typing.text;
        // The typing text is passed to the benchmark function as its extra argument, and Arg adds
        // the 1,000 and 100,000 cases.
        benchmark::RegisterBenchmark(("legacy/" + name).c_str(), legacyTyping, text)
            ->Arg(1'000)
            ->Arg(100'000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("index/" + name).c_str(), indexTyping, text)
            ->Arg(1'000)
            ->Arg(100'000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("paste/" + name).c_str(), pasteQuery, text)
            ->Arg(1'000)
            ->Arg(100'000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("oneShot/" + name).c_str(), oneShotTyping, text)
            ->Arg(1'000)
            ->Arg(100'000)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("prepare", prepare)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

    // Registration comes first, so --benchmark_filter and the other benchmark flags apply to
    // everything registered. slowestKeystrokes runs afterwards whatever the filter selects.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    slowestKeystrokes();
    benchmark::Shutdown();
    return 0;
}
