#pragma once

// The dashboard's charts tell assistive technology that they are charts: a
// screen reader announces the role with the chart's name (its card title) and
// reads its description (the figures it draws).

namespace dashboard {

// Installs, once per process, the accessibility factory that gives the
// dashboard's chart widgets the chart role.
void installChartAccessibility();

} // namespace dashboard
