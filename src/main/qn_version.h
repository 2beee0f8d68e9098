#pragma once

// The version both programs carry in their version resources.
#define QN_VERSION_MAJOR 1
#define QN_VERSION_MINOR 0
#define QN_VERSION_PATCH 0
#define QN_VERSION_BUILD 0
#define QN_VERSION_TEXT "1.0.0.0"

#define QN_COMPANY_NAME "korvane-systems"
#define QN_PRODUCT_NAME "Quillon for Mondrel"
