// THttpConnection is declared with its server.
#pragma once

#include "HttpServer.h"
