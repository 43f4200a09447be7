#include "convert/RunShell.h"
