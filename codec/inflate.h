// The inflate decoder (deflated members). Its cached fixed-code tables are
// released at the end of every run.
#pragma once

void free_fixed_tables();
