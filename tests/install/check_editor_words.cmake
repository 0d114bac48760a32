# SPDX-License-Identifier: MIT
# The editors' syntax files name the language's words as the compiler does:
# the keywords of the TextMate grammar and of the Vim syntax file are the
# parser's keywords, their computed values the compiler's, neither more nor
# fewer.  Vim, when there is one, loads the syntax file on a description
# without an error.
#
#   cmake -DWORDS=language_words -DGRAMMAR=kvz.tmLanguage.json -DVIM_DIR=editors/vim
#         -DSAMPLE=data/drv.kvz [-DVIM=vim] -P check_editor_words.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${WORDS} RESULT_VARIABLE status OUTPUT_VARIABLE lines)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WORDS}: ${status}")
endif()
string(REPLACE "\n" ";" lines "${lines}")
set(compiler_keyword)
set(compiler_computed)
foreach(line IN LISTS lines)
  if(line MATCHES "^(keyword|computed) (.+)$")
    list(APPEND compiler_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

function(compare what source words)
  set(expected ${compiler_${what}})
  list(SORT expected)
  list(SORT words)
  list(REMOVE_DUPLICATES words)
  if(NOT words STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${words})
    set(extra ${words})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${source}: the ${what} words differ from the compiler's: "
                        "missing [${missing}], not the compiler's [${extra}]")
  endif()
endfunction()

# TextMate: one alternation \b(a|b|...)\b per class.
file(READ ${GRAMMAR} grammar)
foreach(what keyword computed)
  if(what STREQUAL "keyword")
    set(rule keywords)
  else()
    set(rule computed)
  endif()
  string(JSON match GET "${grammar}" repository ${rule} match)
  if(NOT match MATCHES "^\\\\b\\(([^()]*)\\)\\\\b$")
    message(FATAL_ERROR "${GRAMMAR}: ${rule}.match is not one alternation of words: ${match}")
  endif()
  string(REPLACE "|" ";" words "${CMAKE_MATCH_1}")
  compare(${what} "${GRAMMAR} (${rule})" "${words}")
endforeach()
string(JSON scope GET "${grammar}" scopeName)
string(JSON type GET "${grammar}" fileTypes 0)
if(NOT scope STREQUAL "source.kvz" OR NOT type STREQUAL "kvz")
  message(FATAL_ERROR "${GRAMMAR}: scopeName ${scope}, fileTypes ${type}")
endif()

# Vim: every `syn keyword kvzKeyword ...` and `syn keyword kvzComputed ...` line.
file(STRINGS ${VIM_DIR}/syntax/kvz.vim vim_lines REGEX "^syn keyword kvz")
set(vim_keyword)
set(vim_computed)
foreach(line IN LISTS vim_lines)
  if(line MATCHES "^syn keyword kvz(Keyword|Computed) (.*)$")
    string(TOLOWER ${CMAKE_MATCH_1} what)
    separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_2}")
    list(APPEND vim_${what} ${words})
  endif()
endforeach()
compare(keyword "${VIM_DIR}/syntax/kvz.vim (kvzKeyword)" "${vim_keyword}")
compare(computed "${VIM_DIR}/syntax/kvz.vim (kvzComputed)" "${vim_computed}")

if(VIM)
  # The file type is detected and the syntax loads; any error message is a
  # fault, and the first keyword of the sample is highlighted as one.
  set(report ${WORK}/vim-report.txt)
  file(REMOVE ${report})
  execute_process(
    COMMAND ${VIM} -N -u NONE -i NONE -n -E -s
            "+set rtp^=${VIM_DIR}" "+filetype on" "+syntax on" "+runtime ftdetect/kvz.vim"
            "+edit ${SAMPLE}" "+call search('\\\\<database\\\\>')"
            "+redir! > ${report}"
            "+echo &filetype synIDattr(synIDtrans(synID(line('.'), col('.'), 1)), 'name') v:errmsg"
            "+redir END" "+qall!"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  file(READ ${report} seen)
  string(STRIP "${seen}" seen)
  if(NOT seen STREQUAL "kvz Statement")
    message(FATAL_ERROR "vim on ${SAMPLE}: '${seen}' (file type, highlight group of "
                        "'database', errors) ${out} ${err}")
  endif()
endif()
