#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::Uninstall::App)
