#pragma once

// Development mode: ZELVARO_ENV=dev.

bool is_zelvaro_env();
