#pragma once

// The messages of one conversation as a list model, oldest first (the order
// the repository delivers), so that a view lays the newest out at the bottom.
// A new snapshot is applied as the few rows it changed: rows that stay keep
// their place, so a view scrolled back to older messages stays where it is
// while new ones arrive below.

#include "models/conversation_message.h"

#include <QAbstractListModel>
#include <QList>

class ConversationMessageModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // The row's message: Qt::DisplayRole gives its text, MessageIdRole its id.
    enum Role { MessageIdRole = Qt::UserRole + 1 };

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Messages are read-only; "editable" only lets a view open a message's
    // text for selecting and copying.
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the messages: the rows before and after the first and last
    // difference stay; the rows between are changed, inserted or removed.
    void setMessages(const QList<ConversationMessage>& messages);
    [[nodiscard]] const QList<ConversationMessage>& messages() const { return m_messages; }
    [[nodiscard]] const ConversationMessage& messageAt(int row) const { return m_messages.at(row); }

private:
    QList<ConversationMessage> m_messages;
};
