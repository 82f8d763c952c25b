#!/usr/bin/python3
# The statements that store the ready reports of the employees register (sql/reports/*.xml) in
# the scripts of a backend. Each template is stored compressed, in the program's own framing
# ("KRPZ", format 1, the XML's length, one zlib stream), under the next free id, unless the
# register already has a report of that name.
#   report-sql.py sqlite|postgresql   prints the statements
#   report-sql.py --update            writes them into CreateDb.sql and Update_2.sql of both
#                                     backends, as the section of that name
# The test tst_reportpdf checks that the scripts hold exactly these templates.
import pathlib, struct, sys, zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
READY = [
    ('StaffList.xml', 'Список сотрудников по бригадам',
     'Сотрудники по бригадам с числом сотрудников в каждой бригаде и всего'),
    ('EmployeeCard.xml', 'Личная карточка сотрудника',
     'Все сведения о текущем сотруднике и история его изменений'),
    ('HistoryPeriod.xml', 'История изменений за период',
     'Изменения бригады, должности, категории и статуса за выбранный период'),
]
RULE = '-- ' + '=' * 92
TITLE = '-- Ready reports of the employees register'
LAST = '-- end of: Ready reports of the employees register'
COMMENT = [
    '-- The staff list by team, the employee card with its history and the history of changes in',
    '-- a period, in the program\'s compressed template form; a report of the same name that the',
    '-- register already has is kept as it is.',
]


def stored(xml):
    return b'KRPZ' + bytes([1]) + struct.pack('>I', len(xml)) + zlib.compress(xml, 9)


def statements(backend):
    out = []
    for file, name, notes in READY:
        data = stored((ROOT / 'sql' / 'reports' / file).read_bytes()).hex().upper()
        blob = "X'%s'" % data if backend == 'sqlite' else "decode('%s', 'hex')" % data
        out.append("INSERT INTO ss_reports (id, form, report, name, notes)\n"
                   "  SELECT (SELECT COALESCE(MAX(id), 0) + 1 FROM ss_reports), 'FormEmployees',\n"
                   "    %s,\n"
                   "    '%s', '%s'\n"
                   "  WHERE NOT EXISTS (SELECT 1 FROM ss_reports\n"
                   "                    WHERE form = 'FormEmployees' AND name = '%s');"
                   % (blob, name, notes, name))
    return '\n'.join(out)


def section(backend):
    return '\n'.join([RULE, TITLE] + COMMENT + [RULE, statements(backend), LAST])


def update(path, backend, before):
    text = path.read_text(encoding='utf-8')
    if '\n' + TITLE + '\n' in text:
        start = text.rindex(RULE, 0, text.index('\n' + TITLE + '\n') + 1)
        end = text.index(LAST, start) + len(LAST)
        text = text[:start] + section(backend) + text[end:]
    elif before and before in text:
        at = text.index(before)
        text = text[:at] + section(backend) + '\n\n' + text[at:]
    else:
        text = text.rstrip('\n') + '\n\n' + section(backend) + '\n'
    path.write_text(text, encoding='utf-8')


def main():
    if sys.argv[1:] == ['--update']:
        for backend in ('sqlite', 'postgresql'):
            folder = ROOT / 'sql' / backend
            update(folder / 'CreateDb.sql', backend,
                   '-- A script run on its own leaves a database')
            update(folder / 'Update_2.sql', backend, None)
        return
    print(statements(sys.argv[1] if len(sys.argv) > 1 else 'sqlite'))


main()
