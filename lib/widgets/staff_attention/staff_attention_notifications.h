#pragma once

// The attention bell of the workspace's top bar (key
// "staff-attention-notifications"). It watches the clinic's feedback, counts
// the cases that need the staff's attention and that the signed-in member has
// not read yet, and plays the notification sound when such a case arrives or
// changes while the bell is running (when the member's sound switch is on).
// Pressing it opens a menu with the newest of those cases, "Mark all as read"
// and "View all cases needing follow-up".
//
//     auto* bell = new StaffAttentionNotifications(
//         context.clinicId, [&navigator] { navigator.showFeedbackAttention(); }, context.actorUid,
//         context.firestore, [&navigator](const QString& text) { navigator.showMessage(text); });
//
// What is listed, unread or new is decided in staff_attention_logic; this
// class holds the state, the subscriptions and the controls.

#include "core/notifications/notification_sound_player.h"
#include "models/feedback.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "repositories/notification_read_repository.h"
#include "widgets/staff_attention/staff_attention_logic.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

class BoolNotifier;
class QLabel;
class QMenu;
class QAction;
class QWidgetAction;

namespace staff_attention {
class ActionRow;
class MenuHeader;
class CaseRow;
} // namespace staff_attention

class StaffAttentionNotifications : public QToolButton {
    Q_OBJECT

public:
    // Opens the feedback section filtered to the cases needing attention.
    using OpenFeedback = std::function<void()>;
    // Shows a snack bar with an English text (translated by whoever shows it).
    using ShowMessage = std::function<void(const QString& text)>;

    // Starts watching at once. The sound goes through `player` (the shared
    // one in the application).
    StaffAttentionNotifications(QString clinicId, OpenFeedback onOpenFeedback, QString actorUid,
                                platform::Firestore firestore, ShowMessage showMessage,
                                NotificationSoundPlayer& player = NotificationSoundPlayer::instance(),
                                QWidget* parent = nullptr);
    ~StaffAttentionNotifications() override;

    // Binds the bell to another clinic or member: the feedback, the read
    // markers and the sound switch are watched afresh; cases that exist then
    // are no news. The same pair changes nothing.
    void setAccount(const QString& clinicId, const QString& actorUid);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }
    [[nodiscard]] const QString& actorUid() const { return m_actorUid; }

    // The unread attention cases, newest first (what the badge counts).
    [[nodiscard]] const QList<Feedback>& unreadCases() const { return m_list; }
    [[nodiscard]] staff_attention::BellIcon bellIcon() const;
    [[nodiscard]] bool isMarking() const { return m_marking; }
    // The menu the bell opens (key "staff-attention-menu").
    [[nodiscard]] QMenu* menu() const { return m_menu; }

    // Marks the cases as read for the member, unless a marking runs already
    // (then nothing happens, also no opening). A failed write is reported in
    // the snack bar; with `open` the feedback section opens afterwards either
    // way.
    QCoro::Task<void> markRead(QList<Feedback> cases, bool open = false);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadStream();
    void bindSoundPreference();
    QCoro::Task<void> loadSoundPreference();
    void onFeedback(const QList<Feedback>& feedback);
    void onFeedbackError(const std::exception_ptr& error);
    void onSoundPreferenceChanged(bool enabled);
    void playNotificationSound();
    void recomputeList();
    void refresh();
    void refreshMenu();
    void openMenu();
    void choose(QAction* action);
    [[nodiscard]] staff_attention::BellState state() const;
    void placeBadge();
    QWidgetAction* addActionRow(const QString& key, const QString& value, staff_attention::ActionRow** row);
    void repaintRows();

    QString m_clinicId;
    OpenFeedback m_onOpenFeedback;
    QString m_actorUid;
    platform::Firestore m_firestore;
    ShowMessage m_showMessage;
    NotificationSoundPlayer* m_player;

    // The feedback stream and the read markers.
    platform::Subscription m_feedbackSubscription;
    platform::Subscription m_readsSubscription;
    std::optional<NotificationReadRepository> m_readStore;
    QList<Feedback> m_feedback;
    bool m_hasFeedback = false;
    bool m_feedbackFailed = false;
    staff_attention::ReadVersions m_readVersions;
    bool m_readsLoaded = false;
    bool m_readsFailed = false;
    bool m_marking = false;
    QList<Feedback> m_list;

    // The sound.
    QPointer<BoolNotifier> m_soundPreference;
    QMetaObject::Connection m_soundPreferenceConnection;
    staff_attention::SoundGate m_sound;
    // Counts the preference loads, so that a load for a member the bell is
    // no longer bound to is ignored.
    quint64 m_soundPreferenceGeneration = 0;
    bool m_hasObservedFeedback = false;
    staff_attention::SeenVersions m_seenVersions;
    platform::DateTime m_appStartedAt;

    // The controls, built once and updated in place.
    QLabel* m_badge = nullptr;
    QMenu* m_menu = nullptr;
    staff_attention::MenuHeader* m_header = nullptr;
    QAction* m_status = nullptr;
    staff_attention::ActionRow* m_statusRow = nullptr;
    QAction* m_markAll = nullptr;
    staff_attention::ActionRow* m_markAllRow = nullptr;
    QList<QWidgetAction*> m_caseActions;
    QList<staff_attention::CaseRow*> m_caseRows;
    QAction* m_listDivider = nullptr;
    QAction* m_viewAll = nullptr;
    staff_attention::ActionRow* m_viewAllRow = nullptr;
};
