// The key viewer of `zingbat-render --keys`.
#pragma once

int run_key_viewer();
