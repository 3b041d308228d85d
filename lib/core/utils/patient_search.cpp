#include "core/utils/patient_search.h"

#include "platform/async/slices.h"

#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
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

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (isAsciiDigit(c.unicode()))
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
    bool wordsImplyText = true; // one word that is the whole text: its test adds nothing
    bool phoneMode = false;     // nothing but digits and separators, at least three digits
    // In phone mode, the digits a patient's number must contain. A number
    // matches when its digits contain the query's digits, or, once the query's
    // leading zeros are dropped, at least three digits remain and the number's
    // digits without their own leading zeros contain them (so that a query
    // typed in the local form 079… finds a number stored as +96279…). Those
    // remaining digits begin with a non-zero digit and the query's digits end
    // with them, so both tests come down to one: the number's digits contain
    // the remaining digits when there are three or more, else all the digits.
    QString phoneNeedle;

    explicit Query(const QString& query)
        : text(folded(query.trimmed().toLower())), words(text.split(whitespaceRun(), Qt::SkipEmptyParts))
    {
        wordsImplyText = words.size() == 1 && words.first() == text;
        QString compact = text;
        compact.remove(phoneSeparators());
        const QString digits = digitsOf(text);
        phoneMode = digits.size() >= 3 && compact == digits;
        if (phoneMode) {
            const QStringView significant = withoutLeadingZeros(digits);
            phoneNeedle = significant.size() >= 3 ? significant.toString() : digits;
        }
    }

    // True when every patient that matches `next` matches this query too, so
    // that this query's matches are enough to search for `next`.
    [[nodiscard]] bool covers(const Query& next) const
    {
        if (text.isEmpty())
            return true;
        if (phoneMode != next.phoneMode)
            return false;
        if (phoneMode)
            return next.phoneNeedle.contains(phoneNeedle);
        // Each word of this query then begins a word of the next one.
        return next.text.startsWith(text);
    }
};

// Where needle (not empty) occurs in text at or after from, or -1. Looks for
// the needle's character at `anchor` with the vectorised single-character
// search, then compares the whole needle around it; the rarest character of
// the needle makes the fewest stops.
qsizetype find(QStringView text, QStringView needle, qsizetype from = 0, qsizetype anchor = 0)
{
    const qsizetype last = text.size() - needle.size();
    const QChar key = needle.at(anchor);
    while (from <= last) {
        const qsizetype at = text.indexOf(key, from + anchor) - anchor;
        if (at < from || at > last)
            return -1;
        if (text.sliced(at, needle.size()) == needle)
            return at;
        from = at + 1;
    }
    return -1;
}

// Characters whose lower case is the character itself or, for A to Z, the
// ASCII letter; any other character sends a text through QString::toLower.
bool lowersItself(char16_t c)
{
    return c < 0x80 || (c >= 0x0600 && c <= 0x06FF);
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// One kind of prepared text for a whole list, in one buffer, so that a search
// over everyone is a pass over contiguous memory: patient k's text is
// text[start[k], start[k + 1]).
struct Column {
    std::u16string text;
    std::vector<quint32> start{0};
    // How often each character below U+0800 (Latin, Arabic) occurs in text;
    // other characters count as rare.
    std::vector<quint32> frequency = std::vector<quint32>(0x800, 0);

    void clear()
    {
        text.clear();
        start.assign(1, 0);
        std::fill(frequency.begin(), frequency.end(), 0);
    }

    void push(char16_t c)
    {
        text.push_back(c);
        if (c < 0x800)
            ++frequency[c];
    }

    void endPatient() { start.push_back(static_cast<quint32>(text.size())); }

    // Appends the patients of another column after this one's.
    void append(const Column& other)
    {
        const auto base = static_cast<quint32>(text.size());
        text.append(other.text);
        for (std::size_t i = 1; i < other.start.size(); ++i)
            start.push_back(base + other.start[i]);
        for (std::size_t c = 0; c < frequency.size(); ++c)
            frequency[c] += other.frequency[c];
    }

    [[nodiscard]] QStringView of(qsizetype k) const
    {
        const auto i = static_cast<std::size_t>(k);
        return QStringView(text.data() + start[i], static_cast<qsizetype>(start[i + 1] - start[i]));
    }

    [[nodiscard]] qsizetype rarestCharacter(QStringView needle) const
    {
        qsizetype best = 0;
        quint32 bestCount = std::numeric_limits<quint32>::max();
        for (qsizetype i = 0; i < needle.size(); ++i) {
            const char16_t c = needle.at(i).unicode();
            const quint32 count = c < 0x800 ? frequency[c] : 0;
            if (count < bestCount) {
                best = i;
                bestCount = count;
            }
        }
        return best;
    }
};

enum class Next { samePatient, nextPatient };

// Calls visit(k, at) for the occurrences of needle (not empty) that lie inside
// one patient's text, in order, until visit asks for the next patient.
template <class Visit>
void forEachOccurrence(const Column& column, QStringView needle, Visit&& visit)
{
    const QStringView text(column.text.data(), static_cast<qsizetype>(column.text.size()));
    const qsizetype anchor = column.rarestCharacter(needle);
    const std::size_t count = column.start.size() - 1;
    std::size_t k = 0;
    qsizetype from = 0;
    while (k < count) {
        const qsizetype at = find(text, needle, from, anchor);
        if (at < 0)
            return;
        while (column.start[k + 1] <= static_cast<quint32>(at))
            ++k;
        if (at + needle.size() <= static_cast<qsizetype>(column.start[k + 1]) && visit(k, at) == Next::nextPatient) {
            from = column.start[k + 1];
            ++k;
        } else {
            from = at + 1;
        }
    }
}

// The prepared texts of a list of patients, all folded (Arabic digits, alef
// forms):
//   names:  first and last name, Arabic name, animal name and type, joined
//           with blanks, lower-cased, whitespace runs one blank, trimmed
//   emails: lower-cased
//   digits: the ASCII digits of phoneNormalized, else of phone
struct PreparedTexts {
    Column names;
    Column emails;
    Column digits;
    std::u16string scratch;

    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(names.start.size()) - 1; }

    void clear()
    {
        names.clear();
        emails.clear();
        digits.clear();
    }

    void append(const PreparedTexts& other)
    {
        names.append(other.names);
        emails.append(other.emails);
        digits.append(other.digits);
    }

    void append(const Patient& patient)
    {
        // The name text, joined as it is, lower-cased as a whole unless every
        // character is one whose lower case is plain, then collapsed.
        scratch.clear();
        bool plain = true;
        const auto join = [this, &plain](const QString& field, bool blankBefore) {
            if (blankBefore)
                scratch.push_back(u' ');
            for (const QChar c : field) {
                plain = plain && lowersItself(c.unicode());
                scratch.push_back(c.unicode());
            }
        };
        join(patient.firstName, false);
        join(patient.lastName, true);
        join(patient.nameAr.value_or(QString()), true);
        join(patient.animalName.value_or(QString()), true);
        join(patient.animalType.value_or(QString()), true);
        if (!plain) {
            const QString lowered =
                QStringView(scratch.data(), static_cast<qsizetype>(scratch.size())).toString().toLower();
            scratch.clear();
            for (const QChar c : lowered)
                scratch.push_back(c.unicode());
        }
        bool blankPending = false;
        bool started = false;
        for (const char16_t c : scratch) {
            if (isSearchWhitespace(c)) {
                blankPending = started;
                continue;
            }
            if (blankPending) {
                names.push(u' ');
                blankPending = false;
            }
            names.push(fold(asciiLower(c)));
            started = true;
        }
        names.endPatient();

        if (patient.email) {
            const QString& email = *patient.email;
            if (std::all_of(email.cbegin(), email.cend(), [](QChar c) { return lowersItself(c.unicode()); })) {
                for (const QChar c : email)
                    emails.push(fold(asciiLower(c.unicode())));
            } else {
                for (const QChar c : email.toLower())
                    emails.push(fold(c.unicode()));
            }
        }
        emails.endPatient();

        const std::optional<QString>& phone = patient.phoneNormalized ? patient.phoneNormalized : patient.phone;
        if (phone) {
            for (const QChar ch : *phone) {
                const char16_t c = fold(ch.unicode());
                if (isAsciiDigit(c))
                    digits.push(c);
            }
        }
        digits.endPatient();
    }
};

bool beginsSomeWord(QStringView text, QStringView word)
{
    // Words of the text are separated by single blanks, and a query word holds
    // no whitespace, so an occurrence at a word's start lies inside that word.
    for (qsizetype at = find(text, word); at >= 0; at = find(text, word, at + 1)) {
        if (at == 0 || text.at(at - 1) == u' ')
            return true;
    }
    return false;
}

// One patient against the query.
bool matches(const PreparedTexts& texts, qsizetype k, const Query& query)
{
    if (query.text.isEmpty())
        return true;
    if (query.phoneMode)
        return find(texts.digits.of(k), query.phoneNeedle) >= 0;
    const QStringView name = texts.names.of(k);
    if (find(name, query.text) >= 0)
        return true;
    if (!query.wordsImplyText && !query.words.isEmpty() &&
        std::all_of(query.words.cbegin(), query.words.cend(),
                    [name](const QString& word) { return beginsSomeWord(name, word); }))
        return true;
    return find(texts.emails.of(k), query.text) >= 0;
}

// Every patient against the query, as passes over the prepared texts.
QList<qsizetype> searchEveryone(const PreparedTexts& texts, const Query& query)
{
    const auto count = static_cast<std::size_t>(texts.size());
    std::vector<char> matched(count, 0);
    const auto mark = [&matched](std::size_t k, qsizetype) {
        matched[k] = 1;
        return Next::nextPatient;
    };
    if (query.phoneMode) {
        forEachOccurrence(texts.digits, query.phoneNeedle, mark);
    } else {
        forEachOccurrence(texts.names, query.text, mark);
        if (!query.wordsImplyText && !query.words.isEmpty()) {
            // The patients whose words begin with the query's first word, then
            // those of them whose words also begin with the next one, and so on.
            std::vector<std::size_t> candidates;
            const QString& first = query.words.first();
            forEachOccurrence(texts.names, first, [&](std::size_t k, qsizetype at) {
                if (at != static_cast<qsizetype>(texts.names.start[k]) && texts.names.text[std::size_t(at) - 1] != u' ')
                    return Next::samePatient;
                candidates.push_back(k);
                return Next::nextPatient;
            });
            for (qsizetype w = 1; w < query.words.size() && !candidates.empty(); ++w) {
                const QString& word = query.words.at(w);
                std::erase_if(candidates, [&](std::size_t k) {
                    return !beginsSomeWord(texts.names.of(static_cast<qsizetype>(k)), word);
                });
            }
            for (const std::size_t k : candidates)
                matched[k] = 1;
        }
        forEachOccurrence(texts.emails, query.text, mark);
    }
    QList<qsizetype> result;
    for (std::size_t k = 0; k < count; ++k) {
        if (matched[k])
            result.append(static_cast<qsizetype>(k));
    }
    return result;
}

// The results kept for stepping back and typing on: enough for a long query
// typed letter by letter, small next to the list itself.
constexpr std::size_t maxRememberedQueries = 32;
constexpr qsizetype maxRememberedPositions = 1'000'000;

} // namespace

struct PreparedPatientList::Texts : PreparedTexts { };

PreparedPatientList::PreparedPatientList(QList<Patient> patients)
    : m_patients(std::move(patients)), m_texts(std::make_unique<Texts>())
{
    prepare(nullptr, m_patients.data(), m_patients.size());
}

PreparedPatientList::PreparedPatientList(qsizetype count, const Fill& fill) : m_texts(std::make_unique<Texts>())
{
    // A clinic's list takes tens of megabytes. Made in one piece on one
    // thread, most of its cost is the system handing over fresh pages; here
    // each slice's thread makes its own patients in place, first touching
    // their memory, before filling them.
    QArrayDataPointer<Patient> storage(QTypedArrayData<Patient>::allocate(count));
    Patient* all = storage.data();
    const Fill inPlace = [&fill](qsizetype begin, qsizetype end, Patient* out) {
        std::uninitialized_value_construct(out + begin, out + end);
        fill(begin, end, out);
    };
    try {
        prepare(&inPlace, all, count);
    } catch (...) {
        // Every slice ran, and made its patients before anything could fail.
        storage.size = count;
        throw;
    }
    storage.size = count;
    m_patients = QList<Patient>(std::move(storage));
}

void PreparedPatientList::prepare(const Fill* fill, Patient* all, qsizetype count)
{
    // Each slice of the list is made (when fill is given) and prepared on its
    // own, then the slices are joined in the list's order.
    std::mutex mutex;
    std::map<qsizetype, std::unique_ptr<PreparedTexts>> slices;
    platform::forEachSlice(count, [&](qsizetype begin, qsizetype end) {
        if (fill)
            (*fill)(begin, end, all);
        auto texts = std::make_unique<PreparedTexts>();
        for (qsizetype k = begin; k < end; ++k)
            texts->append(all[k]);
        const std::lock_guard lock(mutex);
        slices.emplace(begin, std::move(texts));
    });
    if (slices.size() == 1) {
        static_cast<PreparedTexts&>(*m_texts) = std::move(*slices.begin()->second);
        return;
    }
    std::size_t names = 0;
    std::size_t emails = 0;
    std::size_t digits = 0;
    for (const auto& [begin, texts] : slices) {
        names += texts->names.text.size();
        emails += texts->emails.text.size();
        digits += texts->digits.text.size();
    }
    m_texts->names.text.reserve(names);
    m_texts->emails.text.reserve(emails);
    m_texts->digits.text.reserve(digits);
    for (const auto& [begin, texts] : slices)
        m_texts->append(*texts);
}

PreparedPatientList::~PreparedPatientList() = default;

std::shared_ptr<const PreparedPatientList> PreparedPatientList::make(QList<Patient> patients)
{
    return std::make_shared<const PreparedPatientList>(std::move(patients));
}

std::shared_ptr<const PreparedPatientList> PreparedPatientList::make(qsizetype count, const Fill& fill)
{
    return std::make_shared<const PreparedPatientList>(count, fill);
}

namespace {

// A list this long is freed on a pool thread when an index lets go of it.
constexpr qsizetype kReleaseAside = 4096;

void release(std::shared_ptr<const PreparedPatientList> list)
{
    // Only the last owner frees it; no other thread can take a new reference
    // to a list that one owner alone holds.
    if (!list || list.use_count() != 1 || list->patients().size() < kReleaseAside)
        return;
    QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list.reset(); });
}

} // namespace

struct PatientSearchIndex::State {
    std::shared_ptr<const PreparedPatientList> list = PreparedPatientList::make({});
    QList<qsizetype> everyone; // built on first use

    [[nodiscard]] const QList<Patient>& patients() const { return list->patients(); }
    [[nodiscard]] const PreparedTexts& texts() const { return *list->m_texts; }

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
    setPrepared(PreparedPatientList::make(std::move(patients)));
}

void PatientSearchIndex::setPrepared(std::shared_ptr<const PreparedPatientList> prepared)
{
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    std::shared_ptr<const PreparedPatientList> old =
        std::exchange(s.list, prepared ? std::move(prepared) : PreparedPatientList::make({}));
    s.everyone.clear();
    s.forget();
    release(std::move(old));
}

const QList<Patient>& PatientSearchIndex::patients() const
{
    static const QList<Patient> none;
    return m_state ? m_state->patients() : none;
}

QList<qsizetype> PatientSearchIndex::search(const QString& text)
{
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    Query query(text);
    if (query.text.isEmpty()) {
        s.forget();
        if (s.everyone.size() != s.patients().size()) {
            s.everyone.resize(s.patients().size());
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

    // Typing on usually leaves few patients to look at one by one; from many,
    // the passes over everyone cost less.
    QList<qsizetype> result;
    if (s.steps.empty() || s.steps.back().matches.size() * 4 > s.texts().size()) {
        result = searchEveryone(s.texts(), query);
    } else {
        for (const qsizetype k : s.steps.back().matches) {
            if (matches(s.texts(), k, query))
                result.append(k);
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
        result.append(m_state->patients().at(positions.at(i)));
    return result;
}

bool patientMatchesQuery(const Patient& patient, const QString& query)
{
    return !PatientSearchIndex({patient}).search(query).isEmpty();
}

QList<Patient> filterPatients(const QList<Patient>& patients, const QString& query)
{
    if (Query(query).text.isEmpty())
        return patients;
    return PatientSearchIndex(patients).filter(query);
}
