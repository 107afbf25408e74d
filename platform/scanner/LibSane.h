#pragma once
// The SANE calls (Sane.h) made on libsane itself.
//
// libsane is one per process: sane_init runs when the first TSane of this kind starts and
// sane_exit when the last one that started is destroyed, so several owners may use it in turn
// or side by side. The backends read their configuration at sane_init (SANE_CONFIG_DIR names
// the folders holding dll.conf and the backends' files).
#include <memory>

#include "platform/scanner/Sane.h"

std::unique_ptr<TSane> MakeLibSane();
