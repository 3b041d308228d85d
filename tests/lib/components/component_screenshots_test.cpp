// Renders every shared component in English and Arabic into the folder named
// by OLVEX_SCREENSHOT_DIR (skipped when unset), for looking at them:
//     OLVEX_SCREENSHOT_DIR=/tmp ctest -R ComponentScreenshots
#include "component_test_support.h"
#include "widgets/olvex_logo.h"
#include "widgets/side_panel.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

namespace {

// An empty or unset variable means the test skips itself, so normal test runs write no files.
QString screenshotDir()
{
    return qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
}

void save(QWidget* widget, const QString& name, bool arabic)
{
    // Names come out as olvex-components-<name>-en.png or ...-ar.png, so the two languages of each
    // sheet sit side by side in the folder.
    const QString path =
        QDir(screenshotDir()).filePath(QStringLiteral("olvex-components-%1-%2.png").arg(name, arabic ? "ar" : "en"));
    // An EXPECT rather than an ASSERT, so one failed write reports its path and the other sheets
    // are still saved.
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

// The sheet is returned without a parent; the caller's layout takes it over when it adds the sheet
// to the page.
QWidget* badgesSheet()
{
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    auto* chips = new QHBoxLayout;
    auto* compact = new QHBoxLayout;
    // Each status is shown twice: the first row uses the default form and the second passes true,
    // giving every status in both forms on two aligned rows.
    for (const char* status : {"scheduled", "confirmed", "inProgress", "completed", "cancelled", "noShow"}) {
        chips->addWidget(new AppointmentStatusBadge(QString::fromLatin1(status)));
        compact->addWidget(new AppointmentStatusBadge(QString::fromLatin1(status), true));
    }
    // The trailing stretches push each row to its start edge, which is the left in English and the
    // right in Arabic, so the mirroring shows in the capture.
    chips->addStretch();
    compact->addStretch();
    auto* patients = new QHBoxLayout;
    patients->addWidget(new PatientStatusBadge(true));
    patients->addWidget(new PatientStatusBadge(false));
    patients->addStretch();
    auto* logos = new QHBoxLayout;
    // The same logo at four size pairs, from the small ones up to a large one, in a single row.
    logos->addWidget(new OlvexLogo(48, 40));
    logos->addWidget(new OlvexLogo(34, 28));
    logos->addWidget(new OlvexLogo(28, 23));
    logos->addWidget(new OlvexLogo(240, 200));
    logos->addStretch();
    column->addLayout(chips);
    column->addLayout(compact);
    column->addLayout(patients);
    column->addLayout(logos);
    column->addWidget(new PanelSectionLabel(QStringLiteral("Personal information")));
    column->addWidget(
        InlineMessage::error(QStringLiteral("The patient couldn't be saved. Check your connection and try again.")));
    column->addWidget(InlineMessage::information(
        QStringLiteral("Changing the timezone affects follow-up scheduling. If a visit is being completed at the same "
                       "moment, retry that completion if it reports an error.")));
    column->addStretch();
    return sheet;
}

} // namespace

TEST(ComponentScreenshots, EnglishAndArabic)
{
    // The test skips before building any window, so without the variable it costs nothing and
    // never fails.
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "OLVEX_SCREENSHOT_DIR is not set";

    // Each sheet lives in its own block, so its window is destroyed before the next one is built,
    // and only one is on screen at a time.
    for (const bool arabic : {false, true}) {
        {
            LocalizedWindow window(arabic, QSize(720, 420));
            auto* layout = new QVBoxLayout(window.page());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(badgesSheet());
            window.scope()->show();
            // Lets the shown window lay out and polish its children before grab(), which would
            // otherwise capture sizes that are not final yet.
            QCoreApplication::processEvents();
            save(window.scope(), QStringLiteral("badges"), arabic);
        }
        {
            LocalizedWindow window(arabic, QSize(900, 360));
            auto* layout = new QHBoxLayout(window.page());
            auto* more = new QPushButton(window.page()->tr("New patient"));
            setButtonVariant(more, ButtonVariant::filled);
            // The empty state's texts are translated through AppLocalizations for the current
            // language, while the error state below keeps fixed English strings and passes an
            // empty last argument.
            layout->addWidget(new EmptyStateView(
                QStringLiteral("group"), AppLocalizations(arabic ? "ar" : "en").text(QStringLiteral("No patients yet")),
                AppLocalizations(arabic ? "ar" : "en")
                    .text(QStringLiteral("Create the first patient profile to start scheduling appointments.")),
                more));
            layout->addWidget(new ErrorStateView(QStringLiteral("Patients couldn't be loaded"),
                                                 QStringLiteral("Check your connection and try again."), {}));
            window.scope()->show();
            QCoreApplication::processEvents();
            save(window.scope(), QStringLiteral("states"), arabic);
        }
        {
            LocalizedWindow window(arabic, QSize(1100, 640));
            auto* pageLayout = new QVBoxLayout(window.page());
            pageLayout->addWidget(new QLabel(QStringLiteral("The page under the panel")));
            window.scope()->show();
            // The panel is opened on the page after the window is shown; the lambda builds its
            // content from a handle, and the handle's close() is bound to the scaffold's close
            // action.
            showSidePanel(window.page(), QStringLiteral("Close patient form"), [](SidePanelHandle<void> panel) {
                auto* body = new QWidget;
                auto* form = new QVBoxLayout(body);
                form->setContentsMargins(24, 20, 24, 20);
                form->setSpacing(12);
                form->addWidget(new PanelSectionLabel(QStringLiteral("Personal information")));
                auto* field = new QLineEdit;
                field->setPlaceholderText(QStringLiteral("Enter a first name"));
                form->addWidget(field);
                form->addWidget(InlineMessage::error(QStringLiteral("Enter a phone number")));
                form->addStretch();
                auto* cancel = new QPushButton(AppLocalizations::english().text(QStringLiteral("Cancel")));
                auto* save = new QPushButton(QStringLiteral("Create patient"));
                setButtonVariant(save, ButtonVariant::filled);
                return new SidePanelScaffold(
                    QStringLiteral("New patient"),
                    QStringLiteral("Create a profile for appointments and follow-up messages."), body, {cancel, save},
                    [panel] { panel.close(); }, QStringLiteral("Close"));
            });
            // The panel is looked up under the window scope, not the page, so the overlay it
            // belongs to has to sit in the window's own widget tree.
            QWidget* overlay = window.scope()->findChild<QWidget*>(QStringLiteral("side-panel"));
            ASSERT_NE(overlay, nullptr);
            auto* sheet = overlay->findChild<QWidget*>(QStringLiteral("side-panel-sheet"));
            // The capture is taken only once the sheet's left edge sits 520 px from the window's
            // right edge at x 580, so it never shows the sheet partway to that position.
            ASSERT_TRUE(olvex_test::processEventsUntil([&] { return sheet->x() == 1100 - 520; }));
            save(window.scope(), QStringLiteral("side-panel"), arabic);
        }
    }
}
