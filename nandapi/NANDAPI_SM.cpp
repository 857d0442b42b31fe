// NANDHardwareAPI: the page-list state machine.
//
// Placeholder: minimal bodies of the two calls RestoreHWDefaults makes, until
// the page-list machine's own implementation replaces this file.
#include "NANDAPI.h"

void NANDHardwareAPI::SM_ResetSwitchMask() {
    m_SM_SWITCH_MASK1_REG.write(0);
    m_SM_SWITCH_MASK2_REG.write(0);
    m_SM_SWITCH_MASK3_REG.write(0);
}

void NANDHardwareAPI::SM_Clear() {
    m_SM_CTRL_REG.write(0x10000);
    m_SM_CTRL_REG.write(0);
    m_SM_START_ADDR_REG.write(0);
}
