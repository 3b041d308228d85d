#pragma once

// The workspace of the settings fixture, walked page by page and panel by
// panel, and the input a person gives it: real (spontaneous) wheel turns that
// travel up the widgets as the window system's do, and key presses.

#include "lib/settings_page/settings_page_test_support.h"

#include "screens/booking/new_appointment_drawer.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWindow>

#include <functional>

namespace controls_test {

using settings_test::processEventsUntil;

// One turn of a mouse wheel (120 eighths of a degree) over a point of the
// widget, up (positive) or down, delivered to the window as the window
// system does: it starts at the widget under the pointer and goes on to the
// parents until one takes it.
inline void turnWheel(QWidget* over, int delta, QPoint at = {})
{
    QWidget* const window = over->window();
    const QPoint local = at.isNull() ? over->rect().center() : at;
    const QPointF inWindow = over->mapTo(window, local);
    QWheelEvent event(inWindow, over->mapToGlobal(QPointF(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // sendEvent() would mark it as made by the program, and such a wheel
    // event goes to the widget under the pointer only.
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
    QCoreApplication::processEvents();
}

// The controls whose value the wheel can change (scroll bars are the page's).
inline bool isValueControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

inline QString valueOf(const QWidget* widget)
{
    if (auto* box = qobject_cast<const QComboBox*>(widget))
        return QString::number(box->currentIndex()) + QLatin1Char(':') + box->currentText();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->text();
    if (auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        return QString::number(slider->value());
    return {};
}

// The nearest scroll area around the widget that can scroll up or down.
inline QAbstractScrollArea* scrollingAncestor(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            if (area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum())
                return area;
        }
    }
    return nullptr;
}

class ControlsFixture : public settings_test::SettingsFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void openWorkspace()
    {
        const QString language = QString::fromLatin1(GetParam());
        m_controller = std::make_unique<AppLocaleController>();
        if (language != QLatin1String("en"))
            olvex_test::await(m_controller->setLocale(language));
        ASSERT_NE(openSettings(ClinicRole::owner, QSize(1280, 720)), nullptr);
        m_scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_scope.get()));
    }

    QWidget* sidePanel() const
    {
        QWidget* panel = find(QStringLiteral("side-panel"));
        return panel && panel->isVisible() ? panel : nullptr;
    }

    void show(const QString& navKey)
    {
        click(navKey);
        olvex_test::processEventsFor(200);
    }

    void closePanel()
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : sidePanel();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(processEventsUntil([&] { return sidePanel() == nullptr; }));
        olvex_test::processEventsFor(100);
    }

    // Every page and panel of the workspace, shown in turn: the callback gets
    // its name and the region that holds it (the window for a page).
    void visitEverySurface(const std::function<void(const QString&, QWidget*)>& visit)
    {
        visit(QStringLiteral("settings"), m_scope.get());
        show(QStringLiteral("nav-dashboard"));
        visit(QStringLiteral("dashboard"), m_scope.get());
        show(QStringLiteral("nav-calendar"));
        visit(QStringLiteral("calendar"), m_scope.get());

        click(QStringLiteral("new-appointment-button"));
        NewAppointmentDrawer* booking = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            booking = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
            return booking && !booking->isLoadingHours() && sidePanel();
        }));
        olvex_test::processEventsFor(200);
        visit(QStringLiteral("booking-panel"), sidePanel());
        closePanel();

        show(QStringLiteral("nav-patients"));
        auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
        ASSERT_NE(directory, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return directory->model()->rowCount() > 0; }));
        visit(QStringLiteral("patients"), m_scope.get());

        click(QStringLiteral("new-patient-button"));
        ASSERT_TRUE(processEventsUntil([&] { return sidePanel() && find(QStringLiteral("patient-form")); }));
        olvex_test::processEventsFor(200);
        visit(QStringLiteral("patient-form-panel"), sidePanel());
        closePanel();

        const QModelIndex first = directory->model()->index(0, 0);
        directory->table()->setFocus();
        directory->table()->setCurrentIndex(first);
        QTest::keyClick(directory->table(), Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] {
            auto* profile = m_scope->findChild<PatientProfilePage*>();
            return profile && profile->isVisible();
        }));
        olvex_test::processEventsFor(300);
        visit(QStringLiteral("patient-profile"), m_scope.get());

        show(QStringLiteral("nav-feedback"));
        olvex_test::processEventsFor(300);
        visit(QStringLiteral("feedback"), m_scope.get());
    }

    void putPatient(const QString& id, const QString& first, const QString& last, const QString& phone)
    {
        put(FirestorePaths::patients(workspace_test::kClinic) + "/" + id,
            platform::ValueMap{{"firstName", first},
                               {"lastName", last},
                               {"searchName", Patient::normalizeSearchName(first, last)},
                               {"phone", phone},
                               {"phoneNormalized", phone},
                               {"active", true}});
    }
};

} // namespace controls_test
