/*
 * A flat list model of conversation messages, with each message's text as the display role and its
 * id under MessageIdRole. setMessages keeps the matching head and tail of the old list. It then
 * rewrites the rows that differ, and emits row-level dataChanged, insert or remove notifications
 * only for the middle span. Views keep their selection and scroll position for the untouched rows.
 */
#include "screens/feedback/conversation_message_model.h"

#include <algorithm>

int ConversationMessageModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children, which keeps the model a flat list.
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant ConversationMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ConversationMessage& message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return message.text;
    case MessageIdRole:
        return message.id;
    default:
        return {};
    }
}

Qt::ItemFlags ConversationMessageModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

void ConversationMessageModel::setMessages(const QList<ConversationMessage>& messages)
{
    const qsizetype oldSize = m_messages.size();
    const qsizetype newSize = messages.size();
    const qsizetype shorter = std::min(oldSize, newSize);

    qsizetype prefix = 0;
    // The prefix length is the number of leading messages equal in both lists.
    while (prefix < shorter && m_messages.at(prefix) == messages.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix is limited to what is left after the prefix, so the two never count the same
    // message. For example, [a] to [a, a] gives prefix 1 and suffix 0.
    while (suffix < shorter - prefix && m_messages.at(oldSize - 1 - suffix) == messages.at(newSize - 1 - suffix))
        ++suffix;

    // Rows [prefix, oldSize - suffix) become [prefix, newSize - suffix).
    const qsizetype oldMiddle = oldSize - suffix - prefix;
    const qsizetype newMiddle = newSize - suffix - prefix;
    // For example, old [a, b, c] and new [a, x, y, c] give prefix 1, suffix 1, old middle 1 and
    // new middle 2. Row 1 (b to x) is changed and one row (y) is inserted at 2.
    const qsizetype changed = std::min(oldMiddle, newMiddle);
    const auto row = [](qsizetype value) { return static_cast<int>(value); };

    for (qsizetype i = 0; i < changed; ++i)
        m_messages[prefix + i] = messages.at(prefix + i);
    if (changed > 0)
        emit dataChanged(index(row(prefix)), index(row(prefix + changed - 1)));

    if (newMiddle > oldMiddle) {
        const qsizetype first = prefix + changed;
        beginInsertRows({}, row(first), row(first + newMiddle - oldMiddle - 1));
        // Default messages are inserted and then overwritten inside the begin/end pair, so views
        // see the rows' final contents once endInsertRows runs.
        m_messages.insert(first, newMiddle - oldMiddle, ConversationMessage{});
        for (qsizetype i = first; i < prefix + newMiddle; ++i)
            m_messages[i] = messages.at(i);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        const qsizetype first = prefix + changed;
        beginRemoveRows({}, row(first), row(first + oldMiddle - newMiddle - 1));
        // The surplus old rows are removed after the changed ones, at the end of the middle span.
        m_messages.remove(first, oldMiddle - newMiddle);
        endRemoveRows();
    }
}
