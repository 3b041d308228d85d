#pragma once

// Resource numbers of the executable (Olvex.rc).
#define IDI_APP_ICON 101
