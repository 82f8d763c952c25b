#pragma once
// The program's own pictures, drawn at run time: the application icon and the icons of the
// register actions on the application tool bar.

class QIcon;

QIcon ProgramIcon();
QIcon EmployeesIcon();
QIcon PostsIcon();
QIcon CategoriesIcon();
QIcon StatusesIcon();
