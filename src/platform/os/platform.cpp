/*
 * Keeps the installed primitives in one static set that install overwrites.
 */
#include "platform/os/platform.h"

namespace korvanta::os {

namespace {
Platform installed;
}

Platform& platform() { return installed; }

void install(const Platform& primitives) { installed = primitives; }

}  // namespace korvanta::os
