//! Rust's regex crate behind three C functions for velmora-bench (bench/peers.cpp holds their C declarations).
//!
//! The pattern is compiled as a byte regex over the UTF-8 text, Unicode on, like RE2. count_matches counts
//! every non-overlapping leftmost-first match of the global loop: the next search starts where the last match
//! ended, one byte later after an empty match. Checked by the bench itself, which compares every engine's count.

use regex::bytes::{Regex, RegexBuilder};

/// The compiled pattern, or null when the crate rejects it (a backreference, a look-ahead, a size limit).
#[no_mangle]
pub extern "C" fn velmora_rust_regex_new(pattern: *const u8, length: usize, ignore_case: bool, multiline: bool) -> *mut Regex {
    let bytes = unsafe { std::slice::from_raw_parts(pattern, length) };
    let text = match std::str::from_utf8(bytes) {
        Ok(text) => text,
        Err(_) => return std::ptr::null_mut(),
    };
    match RegexBuilder::new(text)
        .case_insensitive(ignore_case)
        .multi_line(multiline)
        .size_limit(1 << 28)
        .build()
    {
        Ok(regex) => Box::into_raw(Box::new(regex)),
        Err(_) => std::ptr::null_mut(),
    }
}

#[no_mangle]
pub extern "C" fn velmora_rust_regex_count(regex: *const Regex, text: *const u8, length: usize) -> i64 {
    let regex = unsafe { &*regex };
    let haystack = unsafe { std::slice::from_raw_parts(text, length) };
    let mut from = 0;
    let mut count = 0i64;
    while from <= haystack.len() {
        let found = match regex.find_at(haystack, from) {
            Some(found) => found,
            None => break,
        };
        count += 1;
        from = if found.end() == found.start() { found.end() + 1 } else { found.end() };
    }
    count
}

#[no_mangle]
pub extern "C" fn velmora_rust_regex_free(regex: *mut Regex) {
    if !regex.is_null() {
        drop(unsafe { Box::from_raw(regex) });
    }
}
