// How long the feedback page takes to open a conversation of 2,000 messages
// (the list laid out and its first frame drawn at the newest message), to
// draw one frame while scrolling it, and to merge and filter the inbox of a
// large clinic on each rebuild.
//
//     feedback_bench [--benchmark_...]

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "screens/feedback/conversation_message_model.h"
#include "screens/feedback/conversation_thread.h"
#include "models/feedback_inbox.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kMessages = 2000;
constexpr int kEntries = 5000;
const QSize kPane(860, 520); // the thread's part of a 1280 × 720 window

QList<ConversationMessage> longConversation()
{
    static const char* const texts[] = {
        "Hello, how was your visit today?",
        "It was fine, thank you. The doctor explained everything clearly and the waiting time was short.",
        "شكراً جزيلاً، كانت الزيارة ممتازة والطاقم لطيف جداً",
        "Could you rate your visit from 1 to 5?",
        "5",
        "We are glad to hear it. Would you leave us a review on our page? It helps other patients find us.",
    };
    QList<ConversationMessage> list;
    const platform::DateTime start = platform::DateTime::utc(2025, 3, 1, 8);
    for (int i = 0; i < kMessages; ++i) {
        ConversationMessage m;
        m.id = QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0'));
        m.senderType =
            i % 50 == 0 ? MessageSenderType::system : (i % 2 ? MessageSenderType::agent : MessageSenderType::patient);
        m.text = QString::fromUtf8(texts[i % 6]);
        m.createdAt = start.add(std::chrono::minutes(i));
        if (i % 97 == 0)
            m.mediaKind = QStringLiteral("audio");
        list.append(m);
    }
    return list;
}

struct ThreadFixture {
    ThreadFixture()
    {
        AppFonts::ensureLoaded();
        AppTheme::light().applyTo(&root);
        root.resize(kPane);
        view = new MessageListView(&root);
        view->setModel(&model);
        view->resize(kPane);
        root.show();
        messages = longConversation();
        QCoreApplication::processEvents();
    }
    QWidget root;
    ConversationMessageModel model;
    MessageListView* view = nullptr;
    QList<ConversationMessage> messages;
};

std::unique_ptr<ThreadFixture> g_thread;

ThreadFixture& thread()
{
    if (!g_thread)
        g_thread = std::make_unique<ThreadFixture>();
    return *g_thread;
}

// Opening the thread: a new list, the first snapshot of 2,000 messages, the
// layout (every message measured), the jump to the newest and the first frame.
void BM_OpenThread2000(benchmark::State& state)
{
    ThreadFixture& f = thread();
    QImage frame(kPane, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ConversationMessageModel model;
        auto* view = new MessageListView(&f.root);
        view->resize(kPane);
        view->setModel(&model);
        view->show();
        model.setMessages(f.messages);
        view->showNewest();
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenThread2000)->Unit(benchmark::kMillisecond);

// One frame of scrolling: the view moves by a wheel step and draws.
void BM_ScrollFrame(benchmark::State& state)
{
    ThreadFixture& f = thread();
    f.model.setMessages(f.messages);
    f.view->showNewest();
    QImage frame(kPane, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = f.view->verticalScrollBar();
    int value = bar->maximum();
    for (auto _ : state) {
        value = value <= 0 ? bar->maximum() : value - 120;
        bar->setValue(value);
        f.view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMicrosecond);

// A new message arriving at the end of the long thread.
void BM_AppendMessage(benchmark::State& state)
{
    ThreadFixture& f = thread();
    QList<ConversationMessage> longer = f.messages;
    longer.append(ConversationMessage{
        .id = QStringLiteral("z"), .senderType = MessageSenderType::patient, .text = QStringLiteral("One more thing")});
    for (auto _ : state) {
        f.model.setMessages(f.messages);
        f.model.setMessages(longer);
        f.view->doItemsLayout();
    }
}
BENCHMARK(BM_AppendMessage)->Unit(benchmark::kMillisecond);

// The inbox of a large clinic: every conversation with its feedback, a few
// hundred feedback items alone, merged, sorted and filtered twice as each
// rebuild of the page does.
void BM_BuildAndFilterInbox(benchmark::State& state)
{
    platform::TimeZoneDatabase::initialize();
    QList<Conversation> conversations;
    QList<Feedback> feedback;
    QList<Patient> patients;
    const platform::DateTime start = platform::DateTime::utc(2025, 1, 1);
    for (int i = 0; i < kEntries; ++i) {
        const QString n = QString::number(i);
        patients.append(Patient{.id = "p" + n, .firstName = "Patient", .lastName = n, .phone = "+96279" + n});
        conversations.append(Conversation{.id = "k" + n,
                                          .patientId = "p" + n,
                                          .followUpId = "fu" + n,
                                          .startedAt = start.add(std::chrono::hours(i))});
        if (i % 10 != 0)
            feedback.append(Feedback{.id = "f" + n,
                                     .followUpId = i % 7 ? "fu" + n : QString(),
                                     .patientId = "p" + n,
                                     .sentiment = static_cast<FeedbackSentiment>(i % 5),
                                     .summary = QStringLiteral("The visit went well"),
                                     .createdAt = start.add(std::chrono::hours(i))});
    }
    const QString zone = QStringLiteral("Asia/Amman");
    for (auto _ : state) {
        const QList<FeedbackInboxItem> inbox = buildFeedbackInbox(conversations, feedback, patients);
        const auto visible = filterFeedbackInbox(inbox, zone, FeedbackInboxFilter::attention, FeedbackInboxPeriod::all,
                                                 QStringLiteral("patient 12"));
        const auto overview =
            filterFeedbackInbox(inbox, zone, FeedbackInboxFilter::all, FeedbackInboxPeriod::thisMonth, {});
        benchmark::DoNotOptimize(visible.size() + overview.size());
    }
    state.counters["entries"] = kEntries + kEntries / 10;
}
BENCHMARK(BM_BuildAndFilterInbox)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_thread.reset();
    return 0;
}
