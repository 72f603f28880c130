#include "vexa/platform/BookshelfReader.h"
