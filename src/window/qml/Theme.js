.pragma library
// Colours and sizes shared by the window's views.
var background = "#f5f5f7"
var sidebar = "#ececef"
var toolbar = "#fbfbfc"
var separator = "#dcdce0"
var primary = "#1d1d1f"
var secondary = "#6e6e73"
var tertiary = "#aeaeb2"
var placeholder = "#e3e3e8"
var accent = "#0a84ff"
var card = "#ffffff"
var cardRadius = 8
var fontFamily = "Cantarell"
