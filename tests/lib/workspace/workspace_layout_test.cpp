// Every page in the real workspace window at the host's default size
// (1280 x 720) and at 900 x 600, in both languages, opened at one size and
// then resized to the other: no text is cut, every button can be scrolled
// into view, and the feedback thread keeps room for its messages.
//
// With OLVEX_SCREENSHOT_DIR set, each state is also saved there as
// <page>-<language>-<width>x<height>.png, to look at.

#include "workspace_test_support.h"

#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "screens/feedback/conversation_thread.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"
#include "support/layout_checks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QListView>
#include <QScrollBar>

#include <gmock/gmock.h>

using namespace workspace_test;
using namespace std::chrono_literals;
using olvex_test::processEventsUntil;

namespace {

// Wraps an instant as a stored timestamp value for the documents seeded below.
platform::Value at(const platform::DateTime& instant)
{
    return platform::Value(platform::Timestamp::fromDateTime(instant));
}

// These are the only two sizes. Each test opens at one and resizes to the other.
const QSize kDefault(1280, 720);
const QSize kSmall(900, 600);

// Each instance takes a language code and the size the window opens at. Across the four instances,
// both resize directions are covered in both languages.
class WorkspaceLayout : public WorkspaceFixture, public ::testing::WithParamInterface<std::tuple<const char*, QSize>> {
protected:
    [[nodiscard]] QString language() const { return QString::fromLatin1(std::get<0>(GetParam())); }
    [[nodiscard]] QSize firstSize() const { return std::get<1>(GetParam()); }
    // With only two sizes, any first size other than the default resizes to the default.
    [[nodiscard]] QSize otherSize() const { return firstSize() == kDefault ? kSmall : kDefault; }

    CalendarPage* openAt(QSize size, ClinicRole role = ClinicRole::staff)
    {
        // m_size is the size the window is expected to keep, and expectFits compares the real
        // window size with it.
        m_size = size;
        return open(size, language(), role);
    }

    void go(const char* nav)
    {
        // Navigation clicks the sidebar button with this object name, as a person would, instead
        // of calling the navigator.
        auto* button = find<QAbstractButton>(QString::fromLatin1(nav));
        ASSERT_NE(button, nullptr) << nav;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void resizeTo(QSize size)
    {
        m_size = size;
        // m_size is updated before resizing so that expectFits compares against the new size.
        m_scope->resize(size);
        // Layouts, delayed list layouts and slide-in panels settle.
        olvex_test::processEventsFor(400);
    }

    // The window as a person sees it: nothing cut, every button reachable,
    // and a screenshot to look at.
    void expectFits(const QString& page)
    {
        // The state name looks like dashboard-ar-900x600. It serves as both the trace label and
        // the screenshot file name.
        const QString state =
            QStringLiteral("%1-%2-%3x%4").arg(page, language()).arg(m_scope->width()).arg(m_scope->height());
        SCOPED_TRACE(state.toStdString());
        olvex_test::processEventsFor(300);
        // A page whose minimum size exceeds the requested size makes the window larger, which this
        // catches.
        EXPECT_EQ(m_scope->size(), m_size) << "the page holds the window larger than it is";
        if (qEnvironmentVariableIsSet("OLVEX_SCREENSHOT_DIR"))
            m_scope->grab().save(QDir(qEnvironmentVariable("OLVEX_SCREENSHOT_DIR")).filePath(state + ".png"));
        EXPECT_THAT(olvex_test::clippedTexts(m_scope.get()), ::testing::IsEmpty());
        EXPECT_THAT(olvex_test::unreachableButtons(m_scope.get()), ::testing::IsEmpty());
    }

    // Checks the page, resizes the window to `size` and checks it again: the
    // page follows a resize in both directions.
    void expectFitsAcrossAResize(const QString& page, QSize size)
    {
        expectFits(page);
        resizeTo(size);
        expectFits(page);
    }

    // Whether the widget of `key` comes into view.
    bool shows(const QString& key)
    {
        // Polls until find returns a visible widget. The result is false when none appears within
        // processEventsUntil's limit.
        return processEventsUntil([&] {
            QWidget* widget = find(key);
            return widget && widget->isVisible();
        });
    }

    // Presses a button that opens a side panel and waits for it to slide in.
    void openPanel(const char* button, const char* panel)
    {
        auto* press = find<QAbstractButton>(QString::fromLatin1(button));
        ASSERT_NE(press, nullptr) << button;
        QTest::mouseClick(press, Qt::LeftButton);
        ASSERT_TRUE(shows(QString::fromLatin1(panel))) << panel;
        // The extra wait lets the slide-in finish before anything is measured.
        olvex_test::processEventsFor(500);
    }

    void putPatient(const QString& id, const QString& first, const QString& last, const QString& phone)
    {
        // The derived fields are written next to the raw ones. searchName is the lower-cased full
        // name, such as "rania khalil", and phoneNormalized repeats the phone as given.
        put(FirestorePaths::patients(kClinic) + "/" + id,
            platform::ValueMap{{"firstName", first},
                               {"lastName", last},
                               {"searchName", (first + " " + last).toLower()},
                               {"phone", phone},
                               {"phoneNormalized", phone},
                               {"active", true}});
    }

    // This is the size the window should have now; openAt and resizeTo set it.
    QSize m_size;

    // A long case (a long summary and twelve messages) and a short one (one
    // message), both from this morning.
    void seedFeedback()
    {
        // Every timestamp is counted back from this fixed morning, so both cases fall on the same
        // day.
        const platform::DateTime now = amman(2025, 3, 12, 10, 0);
        putPatient("p-long", "Rania", "Khalil", "+962791112222");
        putPatient("p-short", "Omar", "Said", "+962781112233");
        put(FirestorePaths::conversations(kClinic) + "/k-long", {{"patientId", "p-long"},
                                                                 {"followUpId", "fu-long"},
                                                                 {"channel", "whatsapp"},
                                                                 {"status", "escalated"},
                                                                 {"startedAt", at(now.subtract(3h))},
                                                                 {"updatedAt", at(now.subtract(1h))}});
        put(FirestorePaths::feedback(kClinic) + "/f-long",
            {{"patientId", "p-long"},
             {"followUpId", "fu-long"},
             {"sentiment", "negative"},
             {"patientRating", 2},
             {"summary", "The patient waited almost an hour past the appointment time and was charged again for a "
                         "check-up that had already been paid for. She asks for a call back about the refund, and "
                         "says the reception staff were kind but could not explain the delay or the charge."},
             {"requiresStaffAttention", true},
             {"escalationStatus", "open"},
             {"createdAt", at(now.subtract(2h))},
             {"updatedAt", at(now.subtract(2h))}});
        // Twelve messages are written five minutes apart, starting three hours back. The ids m00
        // to m11 are zero-padded to two digits, even-numbered ones come from the patient and
        // odd-numbered ones from the agent.
        for (int i = 0; i < 12; ++i)
            put(FirestorePaths::conversations(kClinic) +
                    QStringLiteral("/k-long/messages/m%1").arg(i, 2, 10, QLatin1Char('0')),
                {{"senderType", i % 2 ? "agent" : "patient"},
                 {"text", QStringLiteral("Message %1 about the visit, the waiting time and the charge.").arg(i)},
                 {"createdAt", at(now.subtract(3h).add(i * 5min))}});
        put(FirestorePaths::conversations(kClinic) + "/k-short", {{"patientId", "p-short"},
                                                                  {"followUpId", "fu-short"},
                                                                  {"channel", "whatsapp"},
                                                                  {"status", "open"},
                                                                  {"awaitingReply", true},
                                                                  {"startedAt", at(now.subtract(30min))},
                                                                  {"updatedAt", at(now.subtract(30min))}});
        put(FirestorePaths::conversations(kClinic) + "/k-short/messages/m0",
            {{"senderType", "agent"}, {"text", "How was your visit today?"}, {"createdAt", at(now.subtract(30min))}});
    }

    MessageListView* openCase(const QString& conversation)
    {
        // The inbox model identifies a conversation row by this key.
        const QString rowKey = QStringLiteral("feedback-inbox-conversation:") + conversation;
        auto* inbox = find<QListView>(QStringLiteral("feedback-inbox-list"));
        EXPECT_NE(inbox, nullptr);
        if (!inbox)
            return nullptr;
        // In the narrow layout the detail replaces the list: go back first.
        if (auto* back = find<QAbstractButton>(QStringLiteral("feedback-detail-back")); back && back->isVisible())
            QTest::mouseClick(back, Qt::LeftButton);
        QModelIndex index;
        // The inbox fills asynchronously, so the model is polled until the row appears. If the key
        // matches more than one row, the last match wins.
        EXPECT_TRUE(processEventsUntil([&] {
            for (int row = 0; row < inbox->model()->rowCount(); ++row) {
                const QModelIndex candidate = inbox->model()->index(row, 0);
                if (candidate.data(FeedbackInboxListModel::RowKeyRole).toString() == rowKey)
                    index = candidate;
            }
            return index.isValid();
        }));
        EXPECT_TRUE(index.isValid()) << rowKey.toStdString();
        if (!index.isValid())
            return nullptr;
        inbox->scrollTo(index);
        // The row is scrolled into view first and then clicked at its centre on the viewport, so
        // selection goes through the view's own mouse handling.
        QTest::mouseClick(inbox->viewport(), Qt::LeftButton, {}, inbox->visualRect(index).center());
        MessageListView* list = nullptr;
        // Waits until this conversation's thread is visible and holds at least one message.
        EXPECT_TRUE(processEventsUntil([&] {
            list = find<MessageListView>(QStringLiteral("message-list-") + conversation);
            return list && list->isVisible() && list->model()->rowCount() > 0;
        }));
        // Extra settling time before the row heights are measured.
        olvex_test::processEventsFor(200);
        return list;
    }

    // The thread shows at least its three newest messages whole.
    static void expectThreeMessagesHigh(MessageListView* list)
    {
        ASSERT_NE(list, nullptr);
        const int rows = list->model()->rowCount();
        int needed = 0;
        // Sums the heights of the last three rows, or of all rows when there are fewer than three.
        // Twelve messages sum rows 9 to 11, and one message sums only row 0.
        for (int row = std::max(0, rows - 3); row < rows; ++row)
            needed += list->visualRect(list->model()->index(row, 0)).height();
        EXPECT_GE(list->viewport()->height(), needed) << "the thread shows less than three messages";
        // Every row is as high as its message needs at the current width.
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.widget = list;
            // A zero-height rect at the viewport width asks the delegate for the height it wants
            // at that width. After a resize, each laid-out row must match that height.
            option.rect = QRect(0, 0, list->viewport()->width(), 0);
            EXPECT_EQ(list->visualRect(index).height(), list->itemDelegate()->sizeHint(option, index).height())
                << "row " << row << " keeps a stale height";
        }
    }

    // A thread shorter than its pane stands at the bottom: the newest message
    // at the pane's bottom edge.
    static void expectAtTheBottom(MessageListView* list)
    {
        ASSERT_NE(list, nullptr);
        const int rows = list->model()->rowCount();
        const QRect newest = list->visualRect(list->model()->index(rows - 1, 0));
        // Maps the newest row's bottom edge into list coordinates and expects it within two pixels
        // of the list's last pixel row, height - 1.
        EXPECT_NEAR(list->viewport()->mapTo(list, newest.bottomLeft()).y(), list->height() - 1, 2);
    }
};

} // namespace

TEST_P(WorkspaceLayout, Dashboard)
{
    openAt(firstSize());
    go("nav-dashboard");
    ASSERT_TRUE(shows(QStringLiteral("dashboard")));
    expectFitsAcrossAResize("dashboard", otherSize());
}

TEST_P(WorkspaceLayout, CalendarWithTheBookingPanel)
{
    CalendarPage* page = openAt(firstSize());
    go("nav-calendar");
    // Waits until the week grid exists and shows at least one appointment card before measuring.
    ASSERT_TRUE(processEventsUntil([&]() { return page->weekGrid() && !page->weekGrid()->cards().isEmpty(); }));
    expectFitsAcrossAResize("calendar", otherSize());
    // The grid's horizontal bar and the day header stand over the grid's
    // viewport at the new width: the bar's far arrow is not cut.
    auto* bar = find(QStringLiteral("calendar-grid-scrollbar"));
    auto* header = find(QStringLiteral("calendar-header-scroll"));
    auto* grid = find<QAbstractScrollArea>(QStringLiteral("calendar-time-scroll"));
    ASSERT_TRUE(bar && header && grid);
    // The horizontal bar and the day header must match the grid viewport's width and left edge
    // after the resize.
    EXPECT_EQ(bar->width(), grid->viewport()->width());
    EXPECT_EQ(header->width(), grid->viewport()->width());
    EXPECT_EQ(bar->mapTo(m_scope.get(), QPoint()).x(), grid->viewport()->mapTo(m_scope.get(), QPoint()).x());
    // Opens the booking panel at the size the window now has, then checks it while resizing back
    // to the first size.
    openPanel("new-appointment-button", "side-panel");
    expectFitsAcrossAResize("booking", firstSize());
}

TEST_P(WorkspaceLayout, PatientsWithTheProfileAndTheForm)
{
    putPatient("p-a1", "Bella", "Hart", "+962791234567");
    openAt(firstSize());
    go("nav-patients");
    auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
    ASSERT_NE(directory, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return directory->model()->hasList(); }));
    expectFits("patients");
    const QModelIndex index = directory->rowIndex(QStringLiteral("patient-row-p-a1"));
    ASSERT_TRUE(index.isValid());
    // Return opens the current row, so the table needs focus and a current index first.
    directory->table()->setFocus();
    directory->table()->setCurrentIndex(index);
    QTest::keyClick(directory->table(), Qt::Key_Return);
    ASSERT_TRUE(shows(QStringLiteral("patient-profile-p-a1")));
    expectFitsAcrossAResize("profile", otherSize());
    openPanel("edit-patient-button", "patient-form");
    expectFitsAcrossAResize("patient-form", firstSize());
}

TEST_P(WorkspaceLayout, FeedbackWithALongAndAShortCase)
{
    seedFeedback();
    openAt(firstSize());
    go("nav-feedback");
    ASSERT_TRUE(shows(QStringLiteral("feedback-period-today")));

    // The long case is checked at the first size and again after resizing. The short case then
    // starts at the other size and resizes back.
    MessageListView* list = openCase(QStringLiteral("k-long"));
    expectThreeMessagesHigh(list);
    expectFitsAcrossAResize("feedback-long", otherSize());
    expectThreeMessagesHigh(list);

    list = openCase(QStringLiteral("k-short"));
    expectAtTheBottom(list);
    expectFitsAcrossAResize("feedback-short", firstSize());
    expectAtTheBottom(list);
}

TEST_P(WorkspaceLayout, Settings)
{
    openAt(firstSize(), ClinicRole::owner);
    go("nav-settings");
    ASSERT_TRUE(shows(QStringLiteral("clinic-settings-save")));
    expectFitsAcrossAResize("settings", otherSize());
}

// This gives four instances, named from the language and the first size, such as ar_from_900x600.
INSTANTIATE_TEST_SUITE_P(Sizes, WorkspaceLayout,
                         ::testing::Combine(::testing::Values("en", "ar"), ::testing::Values(kDefault, kSmall)),
                         [](const auto& info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + "_from_" + std::to_string(size.width()) +
                                    "x" + std::to_string(size.height());
                         });
