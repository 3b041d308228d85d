#pragma once

// The inbox pane's list: one row per visible inbox entry, as a list model
// and a painting delegate, so that a clinic's whole history scrolls without a
// widget per row. A row shows the patient's avatar, name and the relative
// time of the latest activity, the summary (two lines at most) and small
// labels for the sentiment, the rating, the channel and attention.
//
// Keys: the view is "feedback-inbox-list"; each row carries its key
// "feedback-inbox-" + the entry's key in FeedbackInboxListModel::RowKeyRole.

#include "core/localization/app_localizations.h"
#include "platform/timezone/date_time.h"
#include "models/feedback_inbox.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

class FeedbackInboxListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RowKeyRole = Qt::UserRole + 1, // "feedback-inbox-<entry key>"
        EntryKeyRole,                  // the entry's key
        SelectedRole,                  // bool
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the entries: rows are inserted and removed where the keys
    // changed, and the others repaint.
    void setItems(const QList<FeedbackInboxItem>& items);
    // The entry shown selected (none: no key).
    void setSelectedKey(const QString& key);
    // The instant relative times count from, and the interface language.
    void setMoment(const platform::DateTime& now, const AppLocalizations& loc);

    [[nodiscard]] const QList<FeedbackInboxItem>& items() const { return m_items; }
    [[nodiscard]] const FeedbackInboxItem& itemAt(int row) const { return m_items.at(row); }
    [[nodiscard]] const platform::DateTime& now() const { return m_now; }
    [[nodiscard]] const AppLocalizations& localizations() const { return m_loc; }
    // The row of an entry key, or -1.
    [[nodiscard]] int rowOf(const QString& key) const;

private:
    void repaintAll();

    QList<FeedbackInboxItem> m_items;
    QString m_selectedKey;
    platform::DateTime m_now;
    AppLocalizations m_loc;
};

class FeedbackInboxRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row with its labels on one line; each further line of labels adds
    // labelLineHeight.
    static constexpr int rowHeight = 104;
    static constexpr int labelLineHeight = 26;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list view of the inbox: rows divided by 1-pixel lines;
// a click, Enter or Space on a row emits activated(entry key).
class FeedbackInboxListView : public QListView {
    Q_OBJECT

public:
    explicit FeedbackInboxListView(FeedbackInboxListModel* model, QWidget* parent = nullptr);

signals:
    void entryChosen(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
