" SPDX-License-Identifier: MIT
" Vim syntax file of the printer model description language (.kvz).
" The keywords and computed values are the compiler's (tests/install checks
" that they agree).
if exists('b:current_syntax')
  finish
endif

syn keyword kvzKeyword answers as block bytes case check component_set computed database default each fields filter group int16 int32 item_list key keys locale mask of print_modes printer row sbyte setting shared string switch text tree ubyte uint16 unit when
syn keyword kvzComputed CV_FLAGS_COMMAND CV_PAGE_COMMAND CV_PAGE_LENGTH CV_PRINT_AREA CV_PRINT_AREA_CAPPED CV_SET_TIME_COMMAND CV_SILENT_MODE_COMMAND
syn match kvzDataBase '\<database\s\+\zs\(root\|drv\|lm\|mnt\|pa\|sm\|internal\)\>'
syn match kvzNumber '-\=\<0[xX]\x\+\>'
syn match kvzNumber '-\=\<\d\+\(\.\d\+\)\=\(mm\|cm\|in\|pt\|ms\|s\|min\|dpi\|dots\|percent\)\=\>'
syn match kvzLabel '\<\h\w*\ze\s*:'
syn match kvzReference '@\h\w*'
syn match kvzEscape contained '\\\([nrt0\\"]\|x\x\x\)'
syn region kvzString start='"' skip='\\.' end='"' contains=kvzEscape oneline
syn region kvzBytes start='<' end='>' contains=kvzString
syn match kvzComment '#.*$' contains=@Spell

hi def link kvzKeyword Keyword
hi def link kvzComputed Constant
hi def link kvzDataBase Type
hi def link kvzNumber Number
hi def link kvzLabel Label
hi def link kvzReference Identifier
hi def link kvzEscape SpecialChar
hi def link kvzString String
hi def link kvzBytes Special
hi def link kvzComment Comment

let b:current_syntax = 'kvz'
