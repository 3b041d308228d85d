// The feedback page over a temporary store, with the follow-up automation
// service played by a second process on the same store file.
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "lib/workspace/recording_navigator.h"
#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "platform/launcher/link_launcher.h"
#include "platform/timezone/date_time.h"
#include "screens/feedback/conversation_message_model.h"
#include "screens/feedback/conversation_thread.h"
#include "screens/feedback/feedback_detail.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/feedback/feedback_reviews_logic.h"
#include "screens/feedback/feedback_reviews_page.h"
#include "services/auth_service.h"
#include "support/clinic_access.h"
#include "support/await.h"
#include "support/test_app.h"
#include "widgets/app_dialog.h"
#include "widgets/labels.h"
#include "widgets/state_views.h"

#include <QAbstractButton>
#include <QAction>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>

// PrintTo(const QString&) is defined in feedback_page_logic_test.cpp.
void PrintTo(const QString& text, std::ostream* os);

using olvex_test::processEventsUntil;
using platform::DateTime;
using namespace std::chrono_literals;

namespace {

// Drives the feedback reviews page end to end against a temporary store file, while a child
// process writes patients, conversations, feedback and messages into that same file through a
// line-based command pipe. The fixture pins the clock to kNow, grants staff-1 access to clinic c1
// and starts the writer in SetUp. Most tests then open the page through open() and poll with
// processEventsUntil until the page shows what the writer wrote. Helpers find widgets by object
// name inside the locale scope and read back inbox row keys, overview tile counts and stored
// documents, so each test can compare what the page shows with what the store holds.
const QString kClinic = QStringLiteral("c1");
// Exact text the page passes to the navigator when resolving a case fails; tests look for it in
// m_navigator.calls as "showMessage:" followed by this text.
const QString kResolveFailed = QStringLiteral("Could not resolve the case. Review the latest messages and try again.");

// Builds an instant from a wall-clock time in Asia/Amman, with hour and minute defaulting to zero.
// The time zone database is initialized inside the helper because kNow calls it during static
// initialization, before any fixture code runs.
DateTime amman(int y, int mo, int d, int h = 0, int mi = 0)
{
    platform::TimeZoneDatabase::initialize();
    return DateTime::inZone(platform::TimeZone::named(QStringLiteral("Asia/Amman")), y, mo, d, h, mi);
}

// Wednesday 12 March 2025, 10:00 in Amman.
const DateTime kNow = amman(2025, 3, 12, 10, 0);

// Encodes an instant in the form the writer process takes for timestamps: an object whose single
// key "$us" holds microseconds since the epoch. A double holds whole numbers exactly up to 2^53,
// far above any microsecond count these tests use.
QJsonObject at(const DateTime& instant)
{
    return QJsonObject{{QStringLiteral("$us"), static_cast<double>(instant.microsecondsSinceEpoch())}};
}

// The automation service: a second process that writes to the store file.
class AutomationService {
public:
    // Starts the writer executable named by the FEEDBACK_AUTOMATION_WRITER build macro, passing
    // the store path as its only argument. No command is sent until the writer prints "ready".
    // Failures are recorded with EXPECT, so SetUp still finishes and the test reports them.
    explicit AutomationService(const QString& storePath)
    {
        m_process.start(QStringLiteral(FEEDBACK_AUTOMATION_WRITER), {storePath});
        EXPECT_TRUE(m_process.waitForStarted(60000));
        EXPECT_EQ(readLine(), QByteArray("ready"));
    }
    // Closing the write channel gives the writer end of input, and the wait of up to 60 seconds
    // lets it finish. The fixture declares this service after m_dir, so it is destroyed before the
    // temporary directory is removed.
    ~AutomationService()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }

    // Each call sends one command and blocks until the writer answers. Tests still poll the page
    // afterwards, because the page picks up the change through its own store streams.
    void set(const QString& path, const QJsonObject& data) { command("set", path, data); }
    void update(const QString& path, const QJsonObject& data) { command("update", path, data); }

private:
    // One command per line: verb, space, document path, space, compact JSON. Compact output
    // escapes any newline inside strings, so the whole command stays on one line. The path is
    // added to the failure message when the reply is not "ok".
    void command(const char* verb, const QString& path, const QJsonObject& data)
    {
        m_process.write(QByteArray(verb) + ' ' + path.toUtf8() + ' ' +
                        QJsonDocument(data).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(10000);
        EXPECT_EQ(readLine(), QByteArray("ok")) << path.toStdString();
    }
    // Waits in 60-second slices until a whole line is buffered. If a slice passes with no data, it
    // returns whatever the writer printed on stderr instead. A stuck or crashed writer then shows
    // up in the failed expectation rather than hanging the test. A real reply is trimmed of its
    // trailing newline before comparison.
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return m_process.readAllStandardError();
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

// Each test gets its own temporary directory, store file, session and outbox paths, and writer
// process, so no data carries over between tests.
class FeedbackPageTest : public ::testing::Test {
protected:
    // The order matters here. The directory must exist before anything is placed in it. The clock
    // is fixed before any code reads the time. The store is opened and access granted before the
    // auth client and the page use it. The writer starts last, on the path the store was opened
    // at.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppFonts::ensureLoaded();
        platform::Clock::setFixed(kNow);
        m_storePath = m_dir.path() + QStringLiteral("/clinic.olvexdb");
        m_store = platform::Firestore::open(m_storePath);
        olvex_test::grantClinicAccess(m_store, kClinic, QStringLiteral("staff-1"));
        const platform::AuthClient::Options options{m_dir.path() + QStringLiteral("/session"),
                                                    m_dir.path() + QStringLiteral("/outbox")};
        m_auth = std::make_unique<platform::AuthClient>(m_store, options);
        m_service = std::make_unique<AutomationService>(m_storePath);
    }

    // The page goes first, so its subscriptions end while the store and the writer still exist.
    // The writer stops next, and the clock source set with setFixed is then cleared so fixed time
    // does not leak into later tests.
    void TearDown() override
    {
        m_scope.reset();
        m_service.reset();
        platform::Clock::setSource({});
    }

    // Replaces any open page. The old scope must be reset before m_controller is reassigned,
    // because the scope was built with the old controller's pointer, and reassigning the
    // controller destroys it. A non-English locale is awaited before the scope exists, so the page
    // is built in that language. The returned pointer is valid only while m_scope lives. The next
    // open() or TearDown invalidates it.
    FeedbackReviewsPage* open(bool attentionOnly = false, QSize size = {1280, 720},
                              const QString& language = QStringLiteral("en"))
    {
        m_scope.reset();
        m_controller = std::make_unique<AppLocaleController>();
        if (language != QLatin1String("en"))
            olvex_test::await(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        const WorkspaceContext context{kClinic, QStringLiteral("staff-1"), ClinicRole::staff, m_store,
                                       FirebaseAuthService(*m_auth)};
        auto* page = new FeedbackReviewsPage(context, m_navigator, attentionOnly);
        m_scope->setContent(page);
        m_scope->resize(size);
        m_scope->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_scope.get(), olvex_test::kDefaultWaitMs));
        return page;
    }

    // Searches the whole scope tree by object name. Returns nullptr when no page is open or when
    // nothing matches.
    template <class T = QWidget>
    T* find(const QString& key) const
    {
        return m_scope ? m_scope->findChild<T*>(key) : nullptr;
    }
    // Returns nullptr when the list is not built yet or when its model is not a
    // FeedbackInboxListModel.
    FeedbackInboxListModel* inbox() const
    {
        auto* list = find<FeedbackInboxListView>(QStringLiteral("feedback-inbox-list"));
        return list ? qobject_cast<FeedbackInboxListModel*>(list->model()) : nullptr;
    }
    // Returns row keys in display order, for example "feedback-inbox-conversation:k1". Returns an
    // empty list while there is no model, so polling can start before the list exists.
    QStringList inboxKeys() const
    {
        QStringList keys;
        if (FeedbackInboxListModel* model = inbox()) {
            for (int row = 0; row < model->rowCount(); ++row)
                keys.append(model->index(row).data(FeedbackInboxListModel::RowKeyRole).toString());
        }
        return keys;
    }
    // Clicks the centre of the row's visual rectangle in the viewport, so selection goes through
    // the view's real mouse handling. If the key is missing, the ASSERT returns from this helper
    // only, and the calling test keeps running.
    void clickRow(const QString& rowKey)
    {
        auto* list = find<FeedbackInboxListView>(QStringLiteral("feedback-inbox-list"));
        const int row = static_cast<int>(inboxKeys().indexOf(rowKey));
        ASSERT_GE(row, 0) << rowKey.toStdString();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Reads the label named after the tile plus "-count", for example
    // "feedback-overview-attention-count". A missing label gives an empty string, so a comparison
    // with "1" fails instead of crashing.
    QString tileCount(const char* key) const
    {
        auto* label = find<QLabel>(QString::fromLatin1(key) + QStringLiteral("-count"));
        return label ? label->text() : QString();
    }
    // Unlike find, this does not check m_scope, so it may be called only while a page is open.
    AppDialog* dialog() const { return m_scope->findChild<AppDialog*>(QStringLiteral("resolve-case-dialog")); }
    // Reads the document straight from the store file, bypassing the page, so assertions check
    // what was actually persisted.
    platform::ValueMap stored(const QString& path) const
    {
        return olvex_test::await(m_store.doc(path).get()).dataOrEmpty();
    }
    // Does nothing unless OLVEX_SCREENSHOT_DIR is set. Otherwise it saves a PNG of the whole scope
    // under the given name in that directory.
    void screenshot(const QString& name) const
    {
        if (!qEnvironmentVariableIsSet("OLVEX_SCREENSHOT_DIR"))
            return;
        m_scope->grab().save(
            QDir(qEnvironmentVariable("OLVEX_SCREENSHOT_DIR")).filePath(name + QStringLiteral(".png")));
    }

    // A patient, an escalated conversation and its negative feedback that
    // waits for staff, written by the automation service.
    void seedCase()
    {
        // Patient p1 carries a local number with a leading zero, which the WhatsApp test expects
        // to be widened with 962.
        m_service->set(QStringLiteral("clinics/c1/patients/p1"),
                       {{"firstName", "Lina"}, {"lastName", "Haddad"}, {"phone", "0791234567"}, {"active", true}});
        // Conversation k1 links p1 and follow-up fu1. It started at 08:00 and was last updated at
        // 09:00, both on the day of kNow.
        m_service->set(QStringLiteral("clinics/c1/conversations/k1"), {{"patientId", "p1"},
                                                                       {"followUpId", "fu1"},
                                                                       {"channel", "whatsapp"},
                                                                       {"status", "escalated"},
                                                                       {"startedAt", at(kNow.subtract(2h))},
                                                                       {"updatedAt", at(kNow.subtract(1h))}});
        // Feedback f1 shares follow-up fu1 with k1, is negative with rating 2, and was created at
        // 08:30, so it falls inside "today". The summary carries HTML tags. The writer stores the
        // three documents in turn, but the page may receive them in any order.
        m_service->set(QStringLiteral("clinics/c1/feedback/f1"),
                       {{"patientId", "p1"},
                        {"followUpId", "fu1"},
                        {"sentiment", "negative"},
                        {"patientRating", 2},
                        {"summary", "Waited an hour <b>past</b> the appointment"},
                        {"requiresStaffAttention", true},
                        {"escalationStatus", "open"},
                        {"createdAt", at(kNow.subtract(90min))},
                        {"updatedAt", at(kNow.subtract(90min))}});
    }
    // Ids are zero-padded to four digits (m0000 to m0041), so they keep numeric order when
    // compared as text. createdAt is three hours before kNow plus i minutes: i = 40 gives 07:40,
    // so later indices are always newer messages.
    void writeMessage(int i, const char* sender, const QString& text)
    {
        m_service->set(QStringLiteral("clinics/c1/conversations/k1/messages/m%1").arg(i, 4, 10, QLatin1Char('0')),
                       {{"senderType", sender}, {"text", text}, {"createdAt", at(kNow.subtract(3h).add(i * 1min))}});
    }

    QTemporaryDir m_dir;
    QString m_storePath;
    // An open store handle. The page reaches the same store through the WorkspaceContext built in
    // open().
    platform::Firestore m_store;
    std::unique_ptr<platform::AuthClient> m_auth;
    std::unique_ptr<AutomationService> m_service;
    // Records the page's calls to the shell as strings, such as "showMessage:…", and supplies the
    // clinic time zone the page follows.
    RecordingNavigator m_navigator;
    std::unique_ptr<AppLocaleController> m_controller;
    // Declared last so it is destroyed first, taking the page down before the controller,
    // navigator and store it refers to.
    std::unique_ptr<AppLocaleScope> m_scope;
};

TEST_F(FeedbackPageTest, ListsWhatTheAutomationServiceWritesAsItArrives)
{
    // Opened on an empty store, before anything is seeded.
    FeedbackReviewsPage* page = open();
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("feedback-all-empty"))->isVisible(); }));
    EXPECT_TRUE(find(QStringLiteral("feedback-overview-conversations"))->isVisible());
    EXPECT_EQ(page->period(), FeedbackInboxPeriod::today);

    // Seeding after open checks that writes from the other process reach a page that is already
    // showing.
    seedCase();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys() == QStringList{"feedback-inbox-conversation:k1"}; }));
    // f1 requires staff attention and its escalation is open, so it counts in the attention tile.
    EXPECT_TRUE(processEventsUntil([&] { return tileCount("feedback-overview-attention") == QLatin1String("1"); }));
    EXPECT_EQ(tileCount("feedback-overview-conversations"), QStringLiteral("1"));
    EXPECT_EQ(tileCount("feedback-overview-positive"), QStringLiteral("0"));
    // The conversation may arrive before its feedback: the row takes it in.
    EXPECT_TRUE(processEventsUntil([&] {
        // The label joins the patient name, sentiment, attention state and channel. It is polled
        // because the conversation row is completed only once the feedback and the patient have
        // joined it.
        return inbox()->index(0).data(Qt::AccessibleTextRole).toString() ==
               QLatin1String("Lina Haddad, negative, needs attention, WhatsApp conversation");
    }));
    EXPECT_TRUE(find(QStringLiteral("feedback-no-selection"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("resolve-feedback-case"))->isVisible());

    // Feedback without a conversation, yesterday: outside today, inside all dates.
    m_service->set(QStringLiteral("clinics/c1/feedback/f2"),
                   {{"sentiment", "positive"}, {"createdAt", at(kNow.subtract(20h))}});
    // f2 was created 20 hours before kNow, at 14:00 on 11 March in Amman. That is outside "today",
    // so the positive tile stays at 0.
    ASSERT_TRUE(processEventsUntil([&] { return tileCount("feedback-overview-positive") == QLatin1String("0"); }));
    auto* period = find<QComboBox>(QStringLiteral("feedback-period-today"));
    ASSERT_NE(period, nullptr);
    // Setting the index from code does not emit activated(), which only follows user interaction,
    // so the test emits it by hand to reach the page's handler.
    period->setCurrentIndex(period->findText(QStringLiteral("All dates")));
    emit period->activated(period->currentIndex());
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 2; }));
    // The combo box's object name follows the chosen period.
    EXPECT_EQ(period->objectName(), QStringLiteral("feedback-period-all"));
    // k1 was last active one hour before kNow and f2 twenty hours before, and k1 lists first.
    EXPECT_EQ(inboxKeys(), (QStringList{"feedback-inbox-conversation:k1", "feedback-inbox-feedback:f2"}));
    EXPECT_EQ(tileCount("feedback-overview-positive"), QStringLiteral("1"));

    // Search and chips narrow the same list.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("feedback-search")), QStringLiteral("  lina "));
    EXPECT_EQ(inboxKeys(), QStringList{"feedback-inbox-conversation:k1"});
    EXPECT_EQ(page->query(), QStringLiteral("lina"));
    // The positive chip and the search are both applied: k1 is negative, so no row is left.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("feedback-filter-positive")), Qt::LeftButton);
    EXPECT_TRUE(inboxKeys().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("feedback-inbox-empty"))->isVisible());
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("feedback-clear-filters")), Qt::LeftButton);
    // Clearing resets the search and the category chip but keeps the period, so both "All dates"
    // rows return.
    EXPECT_EQ(inboxKeys().size(), 2);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("feedback-search"))->text().isEmpty());
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("feedback-filter-all"))->isChecked());
    screenshot(QStringLiteral("feedback-inbox-en"));
}

TEST_F(FeedbackPageTest, ThreadFollowsNewMessagesOnlyWhileTheReaderIsAtTheBottom)
{
    seedCase();
    // Forty messages are stored before the page opens, alternating patient (even i) and agent (odd
    // i), so the thread starts long enough to scroll.
    for (int i = 0; i < 40; ++i)
        writeMessage(i, i % 2 ? "agent" : "patient", QStringLiteral("Message number %1 about the visit").arg(i));
    open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    auto* list = find<MessageListView>(QStringLiteral("message-list-k1"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return list->isVisible() && list->model()->rowCount() == 40; }));
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(processEventsUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "the thread opens at the newest message";

    // Reading older messages: a new one arrives below without moving them.
    bar->setValue(0);
    // Remembers which row sits at the top-left of the viewport, to check later that nothing
    // shifted.
    const QModelIndex firstShown = list->indexAt(QPoint(10, 10));
    writeMessage(40, "patient", QStringLiteral("شكراً، الموعد كان ممتازاً"));
    ASSERT_TRUE(processEventsUntil([&] { return list->model()->rowCount() == 41; }));
    // Gives any deferred scrolling time to run before the position is checked.
    olvex_test::processEventsFor(100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(list->indexAt(QPoint(10, 10)), firstShown);

    // Back at the bottom, the next one is followed.
    bar->setValue(bar->maximum());
    writeMessage(41, "staff", QStringLiteral("We are glad to hear it."));
    ASSERT_TRUE(processEventsUntil([&] { return list->model()->rowCount() == 42; }));
    EXPECT_TRUE(processEventsUntil([&] { return bar->value() == bar->maximum(); }));

    // The patient's Arabic message is selectable as written, right to left.
    const QModelIndex arabic = list->model()->index(40, 0);
    list->scrollTo(arabic);
    list->setCurrentIndex(arabic);
    // Editing the row opens its selection label. The checks below require plain text, so markup is
    // not interpreted, and right-to-left layout for Arabic.
    list->edit(arabic);
    auto* text = list->findChild<QLabel*>(QStringLiteral("message-text-selection"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("شكراً، الموعد كان ممتازاً"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    screenshot(QStringLiteral("feedback-thread-en"));
}

TEST_F(FeedbackPageTest, ResolvesACaseOnceAfterItsConfirmation)
{
    seedCase();
    FeedbackReviewsPage* page = open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    auto* resolve = find<QAbstractButton>(QStringLiteral("resolve-feedback-case"));
    ASSERT_TRUE(processEventsUntil([&] { return resolve->isVisible(); }));
    // The button reads "Case resolved" before any click.
    EXPECT_EQ(resolve->text(), QStringLiteral("Case resolved"));

    // Declining changes nothing.
    QTest::mouseClick(resolve, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->findChild<QAbstractButton*>(QStringLiteral("resolve-case-cancel")), Qt::LeftButton);
    // Cancelling closes the dialog and re-enables the button. The store still says "open".
    ASSERT_TRUE(processEventsUntil([&] { return dialog() == nullptr && resolve->isEnabled(); }));
    EXPECT_EQ(stored(QStringLiteral("clinics/c1/feedback/f1")).value("escalationStatus"), platform::Value("open"));

    // Confirmed: one transaction, and no second one while it runs.
    QTest::mouseClick(resolve, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr; }));
    // The page is already resolving and the button disabled while the dialog is open, before any
    // confirmation.
    EXPECT_TRUE(page->isResolving());
    EXPECT_FALSE(resolve->isEnabled());
    QTest::mouseClick(dialog()->findChild<QAbstractButton*>(QStringLiteral("resolve-case-confirm")), Qt::LeftButton);
    // A click right after confirming must not open a second dialog or start a second transaction.
    QTest::mouseClick(resolve, Qt::LeftButton);
    olvex_test::processEventsFor(50);
    EXPECT_LE(m_scope->findChildren<AppDialog*>(QStringLiteral("resolve-case-dialog")).size(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return !resolve->isVisible() && !page->isResolving() && !dialog(); }));
    const platform::ValueMap f1 = stored(QStringLiteral("clinics/c1/feedback/f1"));
    EXPECT_EQ(f1.value("escalationStatus"), platform::Value("resolved"));
    // The resolver is the uid from the WorkspaceContext, staff-1.
    EXPECT_EQ(f1.value("resolvedBy"), platform::Value("staff-1"));
    // Resolved feedback no longer needs attention, though its conversation
    // stays escalated.
    EXPECT_EQ(tileCount("feedback-overview-attention"), QStringLiteral("0"));
    EXPECT_FALSE(find(QStringLiteral("feedback-detail-attention"))->isVisible());
    // The failure message must not appear on the success path.
    EXPECT_FALSE(m_navigator.calls.contains(QStringLiteral("showMessage:") + kResolveFailed));
}

TEST_F(FeedbackPageTest, RefusesACaseWhoseFeedbackChangedAfterItWasShown)
{
    seedCase();
    open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    auto* resolve = find<QAbstractButton>(QStringLiteral("resolve-feedback-case"));
    ASSERT_TRUE(processEventsUntil([&] { return resolve->isVisible(); }));
    QTest::mouseClick(resolve, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr; }));

    // The service writes a newer version while the staff member confirms.
    m_service->update(QStringLiteral("clinics/c1/feedback/f1"),
                      {{"summary", "The patient wrote again"}, {"updatedAt", at(kNow.subtract(1min))}});
    auto* summary = find<QWidget>(QStringLiteral("feedback-summary-text"));
    ASSERT_TRUE(
        processEventsUntil([&] { return summary->accessibleName() == QLatin1String("The patient wrote again"); }));
    QTest::mouseClick(dialog()->findChild<QAbstractButton*>(QStringLiteral("resolve-case-confirm")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil(
        [&] { return m_navigator.calls.contains(QStringLiteral("showMessage:") + kResolveFailed); }));
    // The resolution is refused: the store still says "open", and the button stays usable for
    // another attempt.
    EXPECT_EQ(stored(QStringLiteral("clinics/c1/feedback/f1")).value("escalationStatus"), platform::Value("open"));
    EXPECT_TRUE(resolve->isVisible());
    EXPECT_TRUE(resolve->isEnabled());
}

TEST_F(FeedbackPageTest, SplitsTheWorkspaceAt820Pixels)
{
    seedCase();
    open(false, {1280, 720});
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    auto* workspace = find(QStringLiteral("feedback-workspace"));
    auto* pane = find(QStringLiteral("feedback-inbox-pane"));
    auto* detail = find(QStringLiteral("feedback-detail"));
    auto* back = find(QStringLiteral("feedback-detail-back"));
    ASSERT_TRUE(processEventsUntil([&] { return detail->isVisible(); }));
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(back->isVisible());
    // At a 1280-pixel window, the split shows a 390-pixel inbox pane beside the detail, with no
    // back button.
    EXPECT_EQ(pane->width(), 390);
    screenshot(QStringLiteral("feedback-split-en"));

    // The page's margins take 48 pixels from the window's width, and the
    // scroll bar of a page too low for the whole case its own.
    const auto bar = [&] {
        QScrollBar* scroll = find<QScrollArea>(QStringLiteral("feedback-content-scroll"))->verticalScrollBar();
        return scroll->isVisible() ? scroll->width() : 0;
    };
    // The window width is chosen so that the workspace ends up exactly 819 pixels wide. bar() is
    // read at the current size, before the resize. The failure output prints the workspace width,
    // its minimum hint and the page width to show which one stopped the layout.
    m_scope->resize(819 + 48 + bar(), 720);
    ASSERT_TRUE(processEventsUntil([&] { return workspace->width() == 819; }))
        << workspace->width() << " " << workspace->minimumSizeHint().width() << " page "
        << find(QStringLiteral("feedback-reviews-false"))->width();
    // Below 820 pixels only the detail shows, with a back button to the inbox.
    EXPECT_TRUE(processEventsUntil([&] { return !pane->isVisible() && detail->isVisible() && back->isVisible(); }))
        << pane->isVisible() << detail->isVisible() << back->isVisible();
    screenshot(QStringLiteral("feedback-narrow-detail-en"));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(back), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return pane->isVisible() && !detail->isVisible(); }));

    // The row is selected again so the detail has content when the split returns.
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    m_scope->resize(820 + 48 + bar(), 720);
    ASSERT_TRUE(processEventsUntil([&] { return workspace->width() == 820; }));
    EXPECT_TRUE(processEventsUntil([&] { return pane->isVisible() && detail->isVisible() && !back->isVisible(); }));
    // At exactly 820 pixels the split comes back, with the inbox pane narrowed to 320.
    EXPECT_EQ(pane->width(), 320);
}

TEST_F(FeedbackPageTest, AttentionModeStartsOnCasesThatNeedAttentionOverAllDates)
{
    // In attention mode the object name ends in "true", the filter is attention, and the period
    // combo starts on all dates.
    FeedbackReviewsPage* page = open(true);
    EXPECT_EQ(page->objectName(), QStringLiteral("feedback-reviews-true"));
    EXPECT_EQ(page->filter(), FeedbackInboxFilter::attention);
    EXPECT_NE(find(QStringLiteral("feedback-period-all")), nullptr);
    seedCase();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("feedback-filter-attention"))->isChecked());

    // From the sidebar: every category, today; the bell's entry switches.
    FeedbackReviewsPage* plain = open(false);
    EXPECT_EQ(plain->objectName(), QStringLiteral("feedback-reviews-false"));
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("feedback-filter-all"))->isChecked());
    EXPECT_NE(find(QStringLiteral("feedback-period-today")), nullptr);
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("feedback-search")), QStringLiteral("nobody"));
    // Switching to attention also sets all dates and clears the search typed above, both in the
    // page and in the field.
    plain->showNeedsAttention();
    EXPECT_EQ(plain->filter(), FeedbackInboxFilter::attention);
    EXPECT_EQ(plain->period(), FeedbackInboxPeriod::all);
    EXPECT_TRUE(plain->query().isEmpty());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("feedback-search"))->text().isEmpty());
    EXPECT_NE(find(QStringLiteral("feedback-period-all")), nullptr);
    // f1 needs attention, so it is the one row left.
    EXPECT_EQ(inboxKeys().size(), 1);
}

TEST_F(FeedbackPageTest, FollowsTheShellsClinicTimeZone)
{
    // 00:30 on Thursday in Amman is still Wednesday in Berlin.
    platform::Clock::setFixed(amman(2025, 3, 13, 0, 30));
    // f1 has only a creation time: 18:00 Wednesday in Amman, which is 16:00 Wednesday in Berlin.
    m_service->set(QStringLiteral("clinics/c1/feedback/f1"), {{"createdAt", at(amman(2025, 3, 12, 18))}});
    FeedbackReviewsPage* page = open();
    // In Amman it is already Thursday, so f1 falls outside today.
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("feedback-inbox-empty"))->isVisible(); }));
    EXPECT_EQ(page->clinicTimeZone(), QStringLiteral("Asia/Amman"));
    m_navigator.setTimeZone(QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(page->clinicTimeZone(), QStringLiteral("Europe/Berlin"));
    // After the navigator switches to Berlin, f1 is "today". The inbox changes without polling, so
    // the page rebuilds when the zone changes.
    EXPECT_EQ(inboxKeys(), QStringList{"feedback-inbox-feedback:f1"});
    m_navigator.setTimeZone(QStringLiteral("Not/AZone"));
    // An unknown zone name is ignored, and the last valid zone stays.
    EXPECT_EQ(page->clinicTimeZone(), QStringLiteral("Europe/Berlin"));
}

// A data source whose patient stream fails; the rest is the real store.
class FailingPatients final : public FeedbackDataSource {
public:
    // Wraps the real repository for c1 and staff-1. Feedback, conversations and messages come from
    // the store file as usual.
    explicit FailingPatients(const platform::Firestore& store) : m_real(kClinic, QStringLiteral("staff-1"), store) { }
    platform::Stream<QList<Feedback>> watchFeedback() const override { return m_real.watchFeedback(); }
    platform::Stream<QList<Conversation>> watchConversations() const override { return m_real.watchConversations(); }
    platform::Stream<QList<Patient>> watchPatients() const override
    {
        // The patient stream fails at once with a runtime_error, so the page meets an error on one
        // stream while the others still deliver.
        return platform::Stream<QList<Patient>>::error(
            std::make_exception_ptr(std::runtime_error("permission-denied")));
    }
    platform::Stream<QList<ConversationMessage>> watchMessages(const QString& id) const override
    {
        return m_real.watchMessages(id);
    }

private:
    FeedbackRepository m_real;
};

TEST_F(FeedbackPageTest, AnErrorOnAnyStreamShowsTheErrorView)
{
    // The page is built by hand here because it must receive the custom data source, which open()
    // cannot pass.
    FailingPatients source(m_store);
    m_controller = std::make_unique<AppLocaleController>();
    m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
    const WorkspaceContext context{kClinic, QStringLiteral("staff-1"), ClinicRole::staff, m_store,
                                   FirebaseAuthService(*m_auth)};
    m_scope->setContent(new FeedbackReviewsPage(context, m_navigator, false, source));
    m_scope->resize(1280, 720);
    m_scope->show();
    auto* error = find<ErrorStateView>(QStringLiteral("feedback-error"));
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->title(), QStringLiteral("Feedback couldn't be loaded"));
    // The scope is reset while source, a local, still exists, so the page is gone before the
    // source it was given is destroyed.
    m_scope.reset();
}

TEST_F(FeedbackPageTest, ScreenshotsInBothLanguages)
{
    // Only writes images, so there is nothing to check without a directory.
    if (!qEnvironmentVariableIsSet("OLVEX_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set OLVEX_SCREENSHOT_DIR to write the screenshots";
    seedCase();
    writeMessage(0, "system", QStringLiteral("Follow-up started after the visit"));
    writeMessage(1, "agent", QStringLiteral("Hello Lina, how was your visit today?"));
    writeMessage(2, "patient", QStringLiteral("انتظرت ساعة كاملة بعد موعدي"));
    // An audio message with empty text, 100 minutes before kNow.
    m_service->set(QStringLiteral("clinics/c1/conversations/k1/messages/m0003"),
                   {{"senderType", "patient"},
                    {"text", ""},
                    {"mediaKind", "audio"},
                    {"mediaStatus", "ready"},
                    {"createdAt", at(kNow.subtract(100min))}});
    // A positive entry with an Arabic summary, created at 07:00 today.
    m_service->set(QStringLiteral("clinics/c1/feedback/f2"), {{"sentiment", "positive"},
                                                              {"patientRating", 5},
                                                              {"summary", "شكراً للفريق"},
                                                              {"createdAt", at(kNow.subtract(3h))}});
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        // Each pass replaces the page with one built in that language.
        open(false, {1280, 720}, language);
        ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 2; }));
        clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
        auto* list = find<MessageListView>(QStringLiteral("message-list-k1"));
        ASSERT_TRUE(processEventsUntil([&] { return list && list->model()->rowCount() == 4; }));
        olvex_test::processEventsFor(200);
        screenshot(QStringLiteral("feedback-1280-") + language);
        // 760 pixels is below the split width, so the detail fills the workspace until back is
        // pressed.
        m_scope->resize(760, 720);
        olvex_test::processEventsFor(200);
        screenshot(QStringLiteral("feedback-760-detail-") + language);
        QTest::mouseClick(find<QAbstractButton>(QStringLiteral("feedback-detail-back")), Qt::LeftButton);
        olvex_test::processEventsFor(100);
        screenshot(QStringLiteral("feedback-760-inbox-") + language);
    }
}

} // namespace

namespace {

TEST_F(FeedbackPageTest, DetailShowsWhatTheEntryHasAndOpensWhatsApp)
{
    QList<QUrl> opened;
    bool answer = true;
    // Replaces the link opener with one that records each URL and returns answer. Setting answer
    // to false later makes opening fail.
    platform::LinkLauncher::setOpener([&](const QUrl& url) {
        opened.append(url);
        return answer;
    });
    seedCase();
    // Feedback alone, from a patient with an e-mail address and no phone.
    m_service->set(QStringLiteral("clinics/c1/patients/p2"),
                   {{"firstName", "Omar"}, {"email", "omar@example.com"}, {"active", true}});
    // f2 belongs to p2 and has no conversation.
    m_service->set(QStringLiteral("clinics/c1/feedback/f2"),
                   {{"patientId", "p2"}, {"sentiment", "mixed"}, {"createdAt", at(kNow.subtract(3h))}});
    open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 2; }));

    clickRow(QStringLiteral("feedback-inbox-feedback:f2"));
    auto* whatsApp = find<QAbstractButton>(QStringLiteral("feedback-open-whatsapp"));
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("feedback-no-conversation"))->isVisible(); }));
    // Without a phone the contact line shows the e-mail address, and WhatsApp stays disabled.
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("feedback-detail-contact"))->text(), QStringLiteral("omar@example.com"));
    EXPECT_FALSE(whatsApp->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("feedback-summary-card"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("feedback-summary-text"))->accessibleName(),
              QStringLiteral("No written summary was provided."));
    // Mixed feedback without requiresStaffAttention shows no attention banner and no resolve
    // button.
    EXPECT_FALSE(find(QStringLiteral("feedback-detail-attention"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("resolve-feedback-case"))->isVisible());

    // The escalated case: a local number expanded with 962.
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("conversation-thread"))->isVisible(); }));
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("feedback-detail-name"))->text(), QStringLiteral("Lina Haddad"));
    ASSERT_TRUE(whatsApp->isEnabled());
    QTest::mouseClick(whatsApp, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1; }));
    // 0791234567 loses its leading zero and gains 962, giving 962791234567.
    EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("https://wa.me/962791234567")));
    // A successful open sends nothing to the navigator.
    EXPECT_TRUE(m_navigator.calls.isEmpty());
    answer = false;
    QTest::mouseClick(whatsApp, Qt::LeftButton);
    // When the opener returns false, the page reports the failure through the navigator.
    EXPECT_TRUE(processEventsUntil(
        [&] { return m_navigator.calls.contains(QStringLiteral("showMessage:Could not open WhatsApp. Try again.")); }));
    // The stars follow patientRating 2 from seedCase.
    EXPECT_EQ(find<StarRating>(QStringLiteral("feedback-star-rating"))->accessibleName(),
              QStringLiteral("2 out of 5 stars"));
    // Clears the test opener so later tests do not record into locals that no longer exist.
    platform::LinkLauncher::setOpener({});
}

TEST_F(FeedbackPageTest, SelectionSurvivesACategoryThatHidesIt)
{
    seedCase();
    FeedbackReviewsPage* page = open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("feedback-detail"))->isVisible(); }));
    // k1's feedback is negative, so the positive chip hides its row, and the detail falls back to
    // the no-selection view.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("feedback-filter-positive")), Qt::LeftButton);
    EXPECT_TRUE(find(QStringLiteral("feedback-no-selection"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("resolve-feedback-case"))->isVisible());
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("feedback-filter-negative")), Qt::LeftButton);
    EXPECT_TRUE(find(QStringLiteral("feedback-detail"))->isVisible());
    // The negative chip brings the row back, still selected. selectedKey omits the
    // "feedback-inbox-" prefix that row keys carry.
    EXPECT_EQ(page->selectedKey(), QStringLiteral("conversation:k1"));
    EXPECT_TRUE(find(QStringLiteral("resolve-feedback-case"))->isVisible());

    // Spaces alone search nothing and offer no clear button.
    auto* search = find<QLineEdit>(QStringLiteral("feedback-search"));
    // Spaces alone trim to an empty query, and the clear action stays hidden.
    QTest::keyClicks(search, QStringLiteral("   "));
    EXPECT_TRUE(page->query().isEmpty());
    EXPECT_FALSE(search->findChild<QAction*>(QStringLiteral("feedback-search-clear"))->isVisible());
    QTest::keyClicks(search, QStringLiteral("x"));
    EXPECT_TRUE(search->findChild<QAction*>(QStringLiteral("feedback-search-clear"))->isVisible());
    // Escape clears both the field and the query.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(page->query().isEmpty());
}

TEST_F(FeedbackPageTest, RelativeTimesAdvanceWithTheMinuteTimer)
{
    // f1 was created 30 seconds before kNow.
    m_service->set(QStringLiteral("clinics/c1/feedback/f1"), {{"createdAt", at(kNow.subtract(30s))}});
    open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    const auto shown = [&] {
        return feedback_page::formatMoment(inbox()->itemAt(0).activityAt(), inbox()->now(), AppLocalizations());
    };
    EXPECT_EQ(shown(), QStringLiteral("Now"));
    // The clock moves to 61 seconds after f1 was created, but now() keeps the time of the last
    // rebuild.
    platform::Clock::setFixed(kNow.add(31s));
    EXPECT_EQ(shown(), QStringLiteral("Now")) << "only a rebuild moves the times";
    auto* timer = find<QTimer>(QStringLiteral("feedback-refresh-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_TRUE(timer->isActive());
    // Emitting timeout directly runs the page's minute refresh without waiting 60 seconds, and the
    // label moves to "1m".
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(shown(), QStringLiteral("1m"));
}

TEST_F(FeedbackPageTest, SwitchesLanguageInPlace)
{
    seedCase();
    open();
    ASSERT_TRUE(processEventsUntil([&] { return inboxKeys().size() == 1; }));
    clickRow(QStringLiteral("feedback-inbox-conversation:k1"));
    auto* resolve = find<QAbstractButton>(QStringLiteral("resolve-feedback-case"));
    QWidget* detail = find(QStringLiteral("feedback-detail"));
    // The locale changes while the case detail is open.
    olvex_test::await(m_controller->setLocale(QStringLiteral("ar")));
    EXPECT_TRUE(processEventsUntil([&] { return resolve->text() == QStringLiteral("تم حل الحالة"); }));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("feedback-filter-all"))->text(), QStringLiteral("الكل"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("feedback-open-whatsapp"))->text(), QStringLiteral("واتساب"));
    // Same widget pointer: the detail was retranslated, not rebuilt.
    EXPECT_EQ(find(QStringLiteral("feedback-detail")), detail) << "updated in place";
    EXPECT_EQ(inbox()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Lina Haddad، سلبي، تحتاج إلى متابعة، محادثة واتساب"));
}

} // namespace

TEST_F(FeedbackPageTest, FitsTheWorkspaceWindowOf1280By720)
{
    // The workspace's content area at 1280 x 720, below the top bar.
    FeedbackReviewsPage* page = open(false, {1030, 650});
    olvex_test::processEventsFor(200);
    EXPECT_LE(page->minimumSizeHint().height(), 650);
    // If the page's minimum height were above 650, showing it would stretch the scope past 650.
    EXPECT_EQ(m_scope->height(), 650) << "the page made the window grow";
}
