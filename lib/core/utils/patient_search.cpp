#include "core/utils/patient_search.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

const QRegularExpression& whitespaceRun()
{
    thread_local const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& phoneSeparators()
{
    thread_local const QRegularExpression re(QStringLiteral("[\\s()+\\-.]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The characters that "\s" matches in the patterns above (Unicode white space
// and U+180E), so that a patient's text can be prepared without a pattern.
bool isSearchWhitespace(char16_t c)
{
    return QChar::isSpace(c) || c == u'\u180E';
}

// Digits typed on an Arabic keyboard count as the ASCII digits of the same
// value, and the alef forms with hamza or madda count as the bare alef, since
// names are written both ways.
char16_t fold(char16_t c)
{
    if (c >= u'\u0660' && c <= u'\u0669')
        return static_cast<char16_t>(u'0' + (c - u'\u0660'));
    if (c >= u'\u06F0' && c <= u'\u06F9')
        return static_cast<char16_t>(u'0' + (c - u'\u06F0'));
    if (c == u'\u0622' || c == u'\u0623' || c == u'\u0625')
        return u'\u0627';
    return c;
}

QString folded(QString text)
{
    for (QChar& c : text)
        c = QChar(fold(c.unicode()));
    return text;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    return digits;
}

QStringView withoutLeadingZeros(QStringView digits)
{
    qsizetype i = 0;
    while (i < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.sliced(i);
}

// The query as every patient is compared with it.
struct Query {
    QString text;               // trimmed, lower-cased, folded
    QStringList words;          // text split at whitespace runs
    bool phoneMode = false;     // nothing but digits and separators, at least three digits
    QString phoneDigits;        // in phone mode: the digits
    QString significantDigits;  // in phone mode: the digits without their leading zeros
    bool wordsImplyText = true; // one word that is the whole text: its test adds nothing

    explicit Query(const QString& query)
        : text(folded(query.trimmed().toLower())), words(text.split(whitespaceRun(), Qt::SkipEmptyParts))
    {
        QString compact = text;
        compact.remove(phoneSeparators());
        const QString digits = digitsOf(text);
        phoneMode = digits.size() >= 3 && compact == digits;
        if (phoneMode) {
            phoneDigits = digits;
            significantDigits = withoutLeadingZeros(digits).toString();
        }
        wordsImplyText = words.size() == 1 && words.first() == text;
    }

    // True when every patient that matches `next` matches this query too, so
    // that this query's matches are enough to search for `next`.
    [[nodiscard]] bool covers(const Query& next) const
    {
        if (text.isEmpty())
            return true;
        if (phoneMode != next.phoneMode)
            return false;
        if (!phoneMode)
            return next.text.startsWith(text);
        // A match on the digits without leading zeros needs three of them: a
        // shorter "079" misses numbers that "0791" finds through "791".
        return next.phoneDigits.startsWith(phoneDigits) && significantDigits.size() >= 3;
    }
};

// One patient's prepared text, inside a buffer that holds the texts of many:
// the name text (names and animal fields joined, lower-cased, whitespace
// collapsed, trimmed), the lower-cased e-mail and the phone's digits, all
// folded, one after the other.
struct Entry {
    qsizetype name = 0;
    qsizetype email = 0;
    qsizetype digits = 0;
    qsizetype significantDigits = 0; // the digits after their leading zeros
    qsizetype end = 0;
};

Entry appendPrepared(QString& buffer, const Patient& patient)
{
    Entry entry;
    entry.name = buffer.size();

    const QString joined = QStringList{patient.firstName, patient.lastName, patient.nameAr.value_or(QString()),
                                       patient.animalName.value_or(QString()), patient.animalType.value_or(QString())}
                               .join(QLatin1Char(' '))
                               .toLower();
    // Whitespace runs become one blank; none at either end.
    bool blankPending = false;
    bool started = false;
    for (const QChar ch : joined) {
        const char16_t c = ch.unicode();
        if (isSearchWhitespace(c)) {
            blankPending = started;
            continue;
        }
        if (blankPending) {
            buffer.append(QLatin1Char(' '));
            blankPending = false;
        }
        buffer.append(QChar(fold(c)));
        started = true;
    }

    entry.email = buffer.size();
    if (patient.email) {
        for (const QChar c : patient.email->toLower())
            buffer.append(QChar(fold(c.unicode())));
    }

    entry.digits = buffer.size();
    const std::optional<QString>& phone = patient.phoneNormalized ? patient.phoneNormalized : patient.phone;
    if (phone) {
        for (const QChar ch : *phone) {
            const QChar c(fold(ch.unicode()));
            if (isAsciiDigit(c))
                buffer.append(c);
        }
    }
    entry.significantDigits = entry.digits;
    while (entry.significantDigits < buffer.size() && buffer.at(entry.significantDigits) == u'0')
        ++entry.significantDigits;
    entry.end = buffer.size();
    return entry;
}

bool beginsSomeWord(QStringView text, QStringView word)
{
    // Words of the text are separated by single blanks, and a query word holds
    // no whitespace, so an occurrence at a word's start lies inside that word.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (at == 0 || text.at(at - 1) == u' ')
            return true;
    }
    return false;
}

bool matchesPhone(QStringView digits, QStringView significantDigits, const Query& query)
{
    if (digits.isEmpty())
        return false;
    if (digits.contains(query.phoneDigits))
        return true;
    // A query typed in the local form 079… finds a number stored as +96279….
    if (query.significantDigits.size() < 3)
        return false;
    return significantDigits.contains(query.significantDigits);
}

bool matchesName(QStringView name, QStringView email, const Query& query)
{
    if (name.contains(query.text))
        return true;
    if (!query.wordsImplyText && !query.words.isEmpty() &&
        std::all_of(query.words.cbegin(), query.words.cend(),
                    [name](const QString& word) { return beginsSomeWord(name, word); }))
        return true;
    return !email.isEmpty() && email.contains(query.text);
}

bool matches(QStringView buffer, const Entry& entry, const Query& query)
{
    if (query.text.isEmpty())
        return true;
    if (query.phoneMode)
        return matchesPhone(buffer.sliced(entry.digits, entry.end - entry.digits),
                            buffer.sliced(entry.significantDigits, entry.end - entry.significantDigits), query);
    return matchesName(buffer.sliced(entry.name, entry.email - entry.name),
                       buffer.sliced(entry.email, entry.digits - entry.email), query);
}

// The results kept for stepping back and typing on: enough for a long query
// typed letter by letter, small next to the list itself.
constexpr std::size_t maxRememberedQueries = 32;
constexpr qsizetype maxRememberedPositions = 1'000'000;

} // namespace

struct PatientSearchIndex::State {
    QList<Patient> patients;
    QString buffer;
    std::vector<Entry> entries;
    QList<qsizetype> everyone; // built on first use

    // Earlier queries with their matches, each covering the one above it.
    struct Step {
        Query query;
        QList<qsizetype> matches;
    };
    std::vector<Step> steps;
    qsizetype rememberedPositions = 0;

    void remember(Query query, const QList<qsizetype>& matches)
    {
        rememberedPositions += matches.size();
        steps.push_back(Step{std::move(query), matches});
        while (steps.size() > 1 &&
               (steps.size() > maxRememberedQueries || rememberedPositions > maxRememberedPositions)) {
            rememberedPositions -= steps.front().matches.size();
            steps.erase(steps.begin());
        }
    }

    void forget()
    {
        steps.clear();
        rememberedPositions = 0;
    }
};

PatientSearchIndex::PatientSearchIndex() : m_state(std::make_unique<State>()) { }

PatientSearchIndex::PatientSearchIndex(QList<Patient> patients) : PatientSearchIndex()
{
    setPatients(std::move(patients));
}

PatientSearchIndex::PatientSearchIndex(PatientSearchIndex&&) noexcept = default;
PatientSearchIndex& PatientSearchIndex::operator=(PatientSearchIndex&&) noexcept = default;
PatientSearchIndex::~PatientSearchIndex() = default;

void PatientSearchIndex::setPatients(QList<Patient> patients)
{
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    s.patients = std::move(patients);
    s.buffer.clear();
    s.entries.clear();
    s.entries.reserve(static_cast<std::size_t>(s.patients.size()));
    for (const Patient& patient : std::as_const(s.patients))
        s.entries.push_back(appendPrepared(s.buffer, patient));
    s.everyone.clear();
    s.forget();
}

const QList<Patient>& PatientSearchIndex::patients() const
{
    static const QList<Patient> none;
    return m_state ? m_state->patients : none;
}

QList<qsizetype> PatientSearchIndex::search(const QString& text)
{
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    Query query(text);
    if (query.text.isEmpty()) {
        s.forget();
        if (s.everyone.size() != s.patients.size()) {
            s.everyone.resize(s.patients.size());
            std::iota(s.everyone.begin(), s.everyone.end(), qsizetype{0});
        }
        return s.everyone;
    }

    // Step back to the latest query whose matches hold every match of this one.
    while (!s.steps.empty() && s.steps.back().query.text != query.text && !s.steps.back().query.covers(query)) {
        s.rememberedPositions -= s.steps.back().matches.size();
        s.steps.pop_back();
    }
    if (!s.steps.empty() && s.steps.back().query.text == query.text)
        return s.steps.back().matches;

    const QStringView buffer(s.buffer);
    QList<qsizetype> result;
    if (s.steps.empty()) {
        const auto count = static_cast<qsizetype>(s.entries.size());
        for (qsizetype i = 0; i < count; ++i) {
            if (matches(buffer, s.entries[static_cast<std::size_t>(i)], query))
                result.append(i);
        }
    } else {
        for (const qsizetype i : s.steps.back().matches) {
            if (matches(buffer, s.entries[static_cast<std::size_t>(i)], query))
                result.append(i);
        }
    }
    s.remember(std::move(query), result);
    return result;
}

QList<Patient> PatientSearchIndex::filter(const QString& query, qsizetype limit)
{
    const QList<qsizetype> positions = search(query);
    const qsizetype count = limit < 0 ? positions.size() : std::min(limit, positions.size());
    QList<Patient> result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(m_state->patients.at(positions.at(i)));
    return result;
}

bool patientMatchesQuery(const Patient& patient, const QString& query)
{
    const Query prepared(query);
    if (prepared.text.isEmpty())
        return true;
    QString buffer;
    const Entry entry = appendPrepared(buffer, patient);
    return matches(buffer, entry, prepared);
}

QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query)
{
    const Query prepared(query);
    if (prepared.text.isEmpty())
        return patients;
    QList<Patient> result;
    QString buffer;
    for (const Patient& patient : patients) {
        buffer.clear();
        const Entry entry = appendPrepared(buffer, patient);
        if (matches(buffer, entry, prepared))
            result.append(patient);
    }
    return result;
}
