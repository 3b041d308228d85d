/*
 * Stores one leave guard with its owner and asks that guard, through mayLeave, whether the shell
 * may leave.
 */
#include "screens/appointments_calender/workspace_context.h"

WorkspaceNavigator::~WorkspaceNavigator() = default;

void WorkspaceNavigator::setLeaveGuard(QObject* owner, LeaveGuard guard)
{
    m_leaveGuardOwner = owner;
    m_leaveGuard = std::move(guard);
}

QCoro::Task<bool> WorkspaceNavigator::mayLeave()
{
    // A destroyed owner nulls the QPointer, so its guard stops answering.
    if (!m_leaveGuardOwner || !m_leaveGuard)
        co_return true;
    // A copy: the guard may be replaced while it asks.
    const LeaveGuard guard = m_leaveGuard;
    auto asking = guard();
    const bool leave = co_await std::move(asking);
    co_return leave;
}
