// Every layer's front door compiles on its own and with all the others, so
// that a caller may include any of them first.
#include "jet/engine/engine.h"
#include "jet/compact/compact.h"
#include "jet/repair/repair.h"
#include "jet/check/check.h"
#include "jet/index/keys/keys.h"
#include "jet/index/index.h"
#include "jet/table/table.h"
#include "jet/page/page.h"
#include "jet/file/file.h"
#include "jet/os/os.h"
#include "jet/base/base.h"
