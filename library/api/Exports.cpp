#include "qorcom.h"
