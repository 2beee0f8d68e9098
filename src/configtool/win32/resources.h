#pragma once

// The pictures of the two image buttons, 24 x 24 at 96 dpi, with larger sizes for
// higher DPI in the same icon. Their order in the window's image list: close, save.
#define QN_IDI_BUTTON_CLOSE 101
#define QN_IDI_BUTTON_SAVE 102
