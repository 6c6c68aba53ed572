#include "TextCodings.h"
