#pragma once

// The one rule for the ids a repository is given (a clinic's, a user's, a
// document's), before it builds a document path or a query from them. By
// default an id must be a segment of a path: not empty, not white space
// only, and without "/", which would make the path name another document
// than the one meant (a membership outside the clinic, say). The options
// loosen it where a repository accepts more.

#include <QString>

struct IdRule {
    // White space only counts as empty. Off: only the empty id is.
    bool trim = true;
    // The empty id is refused. Off: it is let through, and the store refuses
    // the path it makes.
    bool required = true;
    // An id holding "/" is refused. Off for an id that never becomes part of
    // a path (the value a query compares).
    bool plain = true;
};

// Whether the id passes the rule. The id is taken as it stands: a
// repository never trims the ids it stores or builds paths from.
[[nodiscard]] bool isValidId(const QString& id, IdRule rule = {});
