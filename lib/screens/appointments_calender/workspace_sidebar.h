#pragma once

// The workspace's sidebar: the clinic's brand block, the five section items,
// sign-out and the product mark. Built once; the selected section, the
// compact form (icons only, below 1100 px of window) and the texts change in
// place, so keyboard focus on an item survives every update.
//
// Keys: "workspace-sidebar", "sidebar-brand", "sidebar-brand-tile",
// "sidebar-clinic-name", "nav-dashboard", "nav-calendar", "nav-patients",
// "nav-feedback", "nav-settings", "nav-sign-out", "sidebar-product-mark".

#include "screens/appointments_calender/workspace_context.h"

#include <QList>
#include <QString>
#include <QWidget>

class ElidedLabel;
class NavItem;
class OlvexLogo;
class PlainTipLabel;
class QHBoxLayout;
class QLabel;

class WorkspaceSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int fullWidth = 240;
    static constexpr int compactWidth = 76;

    explicit WorkspaceSidebar(QWidget* parent = nullptr);
    ~WorkspaceSidebar() override;

    void setSection(WorkspaceSection section);
    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return m_compact; }
    // The clinic name shown (user data: plain text).
    void setClinicName(const QString& name);

signals:
    void sectionChosen(WorkspaceSection section);
    void signOutChosen();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyCompact();

    bool m_compact = false;
    QString m_clinicName;
    QList<NavItem*> m_items;
    NavItem* m_signOut = nullptr;
    QHBoxLayout* m_brandLayout = nullptr;
    PlainTipLabel* m_tile = nullptr;
    QWidget* m_brandTexts = nullptr;
    ElidedLabel* m_nameLabel = nullptr;
    ElidedLabel* m_operationsLabel = nullptr;
    QWidget* m_mark = nullptr;
    QHBoxLayout* m_markLayout = nullptr;
    OlvexLogo* m_logo = nullptr;
    OlvexLogo* m_compactLogo = nullptr;
    QWidget* m_markTexts = nullptr;
    QLabel* m_managementLabel = nullptr;
};
