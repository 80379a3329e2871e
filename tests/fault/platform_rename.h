// Forced in front of every source of the platform the fault tests link
// (compiler option -include): the calls that can fail are renamed, so that
// the platform defines real_file_open and the like, and the failing double
// (fault_platform.cpp) takes the names the engine calls.
#pragma once

#define file_open real_file_open
#define file_open_stream real_file_open_stream
#define file_close real_file_close
#define file_read real_file_read
#define file_read_at real_file_read_at
#define file_size real_file_size
#define file_seek real_file_seek
#define file_write real_file_write
#define move_replace real_move_replace
#define file_move_to real_file_move_to
#define file_create_provisional real_file_create_provisional
#define file_keep real_file_keep
#define mem_alloc real_mem_alloc
#define mem_free real_mem_free
#define make_dir real_make_dir
#define file_set_times real_file_set_times
#define set_path_attributes real_set_path_attributes
