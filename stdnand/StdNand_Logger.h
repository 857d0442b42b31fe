// StdNand_Logger: the module's algorithm class. Per-socket result records
// build on it; until then every operation is StdNand's own.
#pragma once

#include "stdnand.h"

class StdNand_Logger : public StdNand {
public:
    // A pool block of this class's size, constructed in place; null when the
    // construction check failed.
    static StdNand_Logger* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                                     uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd,
                                     uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking);

    StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                   uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
                   uint32_t wholeMax, bool use8BitMarking)
        : StdNand(parms, pins, sectors, params, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax,
                  use8BitMarking) {}
};
