#pragma once
// The member rules below the worker need the record too, so it lives with them.
#include "chat_info/member_ref.hpp"
