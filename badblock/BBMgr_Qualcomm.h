// BBMgr_Qualcomm: the skip scheme with its own (empty) NewImageDataNotify,
// so that its heirs override that slot as theirs. Base of the partition and
// image schemes of the Qualcomm families.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
