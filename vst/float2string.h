#pragma once
// The interface's display text for a value: an integer part, a point and as
// many fraction digits as the limit leaves room for, truncated (never rounded
// up), written with the bounded copy so text needs maxLen + 1 bytes.

#include "vst/aeffect.h"

namespace vst {

// 0.7f gives "0.699999" and 1.0f "1.000000" with the usual limit of
// kVstMaxParamStrLen. A negative value starts with "-" and takes one fraction
// digit less; values the integer part cannot show in the limit, infinities
// and not-a-number give "huge", "-huge", "inf", "-inf" and "nan".
void float2string(float value, char* text, VstInt32 maxLen);

}  // namespace vst
