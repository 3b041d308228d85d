#include "screens/appointments_calender/workspace_context.h"

WorkspaceNavigator::~WorkspaceNavigator() = default;
