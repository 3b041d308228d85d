#include "core/firebase/firestore_ids.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct IdCase {
    const char* id;
    bool segment;   // the default rule: a segment of a path
    bool untrimmed; // {.trim = false}: only the empty id counts as empty
    bool optional;  // {.required = false}: the empty id is let through
    bool compared;  // {.plain = false}: "/" may stand in it
};

} // namespace

TEST(FirestoreIds, EachRuleRefusesWhatItNames)
{
    const IdCase cases[] = {
        {"c1", true, true, true, true},     {"", false, false, true, false},    {" ", false, true, true, false},
        {"\t\n", false, true, true, false}, {" c1 ", true, true, true, true}, // taken as it stands, never trimmed
        {"c 1", true, true, true, true},    {"عيادة١", true, true, true, true}, {"a/b", false, false, false, true},
        {"/", false, false, false, true},   {"c1/", false, false, false, true}, {" / ", false, false, false, true},
    };
    for (const IdCase& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(isValidId(id), c.segment) << '"' << c.id << "\" as a segment";
        EXPECT_EQ(isValidId(id, {.trim = false}), c.untrimmed) << '"' << c.id << "\" untrimmed";
        EXPECT_EQ(isValidId(id, {.required = false}), c.optional) << '"' << c.id << "\" optional";
        EXPECT_EQ(isValidId(id, {.plain = false}), c.compared) << '"' << c.id << "\" compared";
    }
}
